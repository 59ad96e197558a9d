// libofx's own calls: built into the helper program and the parser module,
// which link libofx (see OFXHelperWire.h).
#include "core/import/OFXHelperWire.h"

#include <libofx/libofx.h>

namespace {

// libofx's messages on its standard output and error, all off.
void silenceLibofx()
{
    ofx_PARSER_msg = 0;
    ofx_DEBUG_msg = 0;
    ofx_DEBUG1_msg = 0;
    ofx_DEBUG2_msg = 0;
    ofx_DEBUG3_msg = 0;
    ofx_DEBUG4_msg = 0;
    ofx_DEBUG5_msg = 0;
    ofx_STATUS_msg = 0;
    ofx_INFO_msg = 0;
    ofx_WARNING_msg = 0;
    ofx_ERROR_msg = 0;
}

} // namespace

int parseOfxFileWithLibofx(const char* path, const char* dtdFolder, const OfxParseCallbacks* callbacks)
{
    silenceLibofx();
    LibofxContextPtr context = libofx_get_new_context();
    if (!context)
        return kOfxNoContext;
    libofx_set_dtd_dir(context, dtdFolder);
    ofx_set_account_cb(context, callbacks->account, callbacks->data);
    ofx_set_transaction_cb(context, callbacks->transaction, callbacks->data);
    ofx_set_status_cb(context, callbacks->status, callbacks->data);
    const int result = libofx_proc_file(context, path, AUTODETECT);
    libofx_free_context(context);
    return result;
}

extern "C" __attribute__((visibility("default"))) int tallora_ofx_parse_file(const char* path, const char* dtdFolder,
                                                                              const OfxParseCallbacks* callbacks)
{
    return parseOfxFileWithLibofx(path, dtdFolder, callbacks);
}
