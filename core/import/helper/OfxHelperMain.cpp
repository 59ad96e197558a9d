// tallora-ofx-helper: parses a run of the parts of a long OFX statement for
// the importer that started it (see core/import/OFXHelperProcesses.h).
//
//   tallora-ofx-helper <DTD folder> <first part> <part count> <fault>
//
// Descriptor 3 holds the parts (writeOfxPartsDescription), descriptor 4 is
// the pipe its answer goes to, and the importer closes every other one
// above them. The fault is a test's: 0 for none.
#include "core/import/OFXHelperWire.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool number(const char* text, size_t& out)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        return false;
    out = size_t(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    size_t first = 0, count = 0, fault = 0;
    if (argc != 5 || !number(argv[2], first) || !number(argv[3], count) || !number(argv[4], fault) ||
        fault > size_t(OfxHelperFault::CutShort))
        return 64;
    struct stat about {};
    if (::fstat(kOfxHelperPartsDescriptor, &about) != 0 || about.st_size <= 0)
        return 65;
    const size_t size = size_t(about.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kOfxHelperPartsDescriptor, 0);
    if (mapped == MAP_FAILED)
        return 65;
    OfxStatementParts parts;
    if (!readOfxPartsDescription(std::string_view(static_cast<const char*>(mapped), size), parts) || first > parts.paths.size() ||
        count > parts.paths.size() - first)
        return 65;
    // No exit handlers: the answer is written, nothing else is owed.
    ::_exit(runOfxHelper(kOfxHelperAnswerDescriptor, parts, first, count, argv[1], OfxHelperFault(fault), &parseOfxFileWithLibofx));
}
