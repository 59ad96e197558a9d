#pragma once
// Reader of the filter lists that older stores kept in the platform's binary
// keyed-archive form (a binary property list of objects, classes and
// references). It is strict: every offset, count and reference is checked
// against the bytes, only the eleven filter classes are recognised by name
// (never made from the stored name itself), and anything else refuses the
// whole value.
#include <QByteArray>
#include <QVariantList>
#include <optional>

class LegacyFiltersArchive {
public:
    // One map per filter, in order: "class" (the filter class name) and
    // "filterObjectsArray" (texts, numbers and dates); none when the bytes
    // are not such an archive.
    static std::optional<QVariantList> filterEntries(const QByteArray& data);
};
