#pragma once
// The change journal of a context (see ManagedObjectContext::beginChangeJournal):
// the state before each recorded change, so that exactly the recorded work
// can be taken back.
#include "platform/store/ManagedObjectContext.h"

#include <QSet>
#include <map>
#include <vector>

struct ManagedObjectContext::ChangeJournal {
    using Key = std::pair<const ManagedObject*, int>;
    struct Value {
        ManagedObjectPtr object;
        int slot = -1;
        QVariant old;
        bool overwritten = false;  // changed again outside the recording
    };
    struct Link {
        ManagedObjectPtr object;
        int slot = -1;
        ManagedObjectPtr old;
        bool overwritten = false;
    };
    struct SetChange {
        ManagedObjectPtr owner;
        int slot = -1;
        ManagedObjectPtr member;
        bool added = false;
    };
    struct Deletion {
        ManagedObjectPtr object;
        uint8_t flags = 0;
    };

    int recording = 0;
    std::vector<ManagedObjectPtr> inserted;
    // Hashed in place (no allocation per object): an import inserts tens of thousands.
    QSet<const ManagedObject*> insertedSet;
    std::vector<Value> values;
    std::map<Key, size_t> valueIndex;
    std::vector<Link> links;
    std::map<Key, size_t> linkIndex;
    std::vector<SetChange> sets;
    std::vector<Deletion> deletions;

    // Lets go of up to limit entries (an ended journal of a large import
    // goes a slice at a time); answers how many went.
    size_t shed(size_t limit)
    {
        size_t done = 0;
        auto dropBack = [&](auto& list) {
            for (; done < limit && !list.empty(); ++done)
                list.pop_back();
        };
        auto dropFront = [&](auto& table) {
            for (; done < limit && !table.empty(); ++done)
                table.erase(table.begin());
        };
        dropBack(inserted);
        // The set holds plain pointers in a few blocks: it goes at once (taking
        // its elements one by one from the front would scan ever further).
        if (done < limit && !insertedSet.isEmpty()) {
            insertedSet = {};
            ++done;
        }
        dropBack(values);
        dropFront(valueIndex);
        dropBack(links);
        dropFront(linkIndex);
        dropBack(sets);
        dropBack(deletions);
        return done;
    }
};
