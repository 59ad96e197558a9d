#pragma once
// The update list of protocol version 1, read with a streaming reader:
//
//   <xml attrs…><Data><item><RevisionId/>…<Data>record</Data></item>…</Data></xml>
//
// The first "Data" holds the items; a later one is the (enciphered) record of
// the last item. Items before "xml" are not collected. Records stay unparsed.
#include "core/sync/client/SyncCommandDTO.h"

#include <QByteArray>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

struct SyncUpdateList {
    QVariantMap attributes;                     // of the "xml" element
    bool hasCommandsArray = false;              // an "xml" element was read
    std::vector<SyncCommandDTO> commandsArray;
    int dataRevision = -1;                      // the largest RevisionId, -1 without items
    std::optional<int> status;                  // "Status" of the list itself, when it has one
};

class SyncParser {
public:
    // Told, as each item begins, how many of the list's items before it are
    // whole: the reading no longer touches those, and the caller may move
    // them out of the list (the moved-from items stay in it). A later "xml"
    // element empties the list: the count then starts again from none.
    using ItemsRead = std::function<void(std::vector<SyncCommandDTO>& items, size_t whole)>;

    // Nothing when the bytes are not a readable XML document. keepGoing, when
    // given, is asked every few hundred items with the share of the bytes read
    // (0 to 1); false stops the reading, which then answers nothing.
    static std::optional<SyncUpdateList> parseSyncUpdateDataXMLoAuth(const QByteArray& data,
                                                                     const std::function<bool(double share)>& keepGoing = {},
                                                                     const ItemsRead& itemsRead = {});
};
