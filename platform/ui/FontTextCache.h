#pragma once
// What a text comes to in a font (its width, its elided form), worked out
// once and kept: lists lay out and draw the same texts on every pass. Each
// font has a table of its own, cleared when it fills; a few fonts are kept,
// the one used longest ago going first. One cache per thread that uses it.
#include <QFont>
#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::ui {

template <typename Key, typename Value>
class FontTextCache {
public:
    FontTextCache(qsizetype entriesPerFont, size_t fonts) : m_entriesPerFont(entriesPerFont), m_fonts(std::max<size_t>(1, fonts)) {}

    // The value kept for key in font, or make() kept and returned.
    template <typename Make>
    Value of(const QFont& font, const Key& key, Make make)
    {
        QHash<Key, Value>& table = tableOf(font);
        if (auto it = table.constFind(key); it != table.constEnd())
            return *it;
        if (table.size() >= m_entriesPerFont)
            table.clear();
        Value value = make();
        table.insert(key, value);
        return value;
    }

private:
    QHash<Key, Value>& tableOf(const QFont& font)
    {
        for (auto it = m_tables.begin(); it != m_tables.end(); ++it)
            if (it->first == font) {
                if (it != m_tables.begin())
                    std::rotate(m_tables.begin(), it, it + 1);
                return m_tables.front().second;
            }
        if (m_tables.size() >= m_fonts)
            m_tables.pop_back();
        m_tables.insert(m_tables.begin(), {font, QHash<Key, Value>{}});
        return m_tables.front().second;
    }

    qsizetype m_entriesPerFont;
    size_t m_fonts;
    std::vector<std::pair<QFont, QHash<Key, Value>>> m_tables;
};

} // namespace platform::ui
