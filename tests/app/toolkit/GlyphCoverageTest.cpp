// Every letter the program draws from its own lists (the language menu, the
// currency list, the texts of every language's tables) has a glyph in the
// interface font or a font the toolkit falls back to: none is drawn as a box.
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "platform/foundation/Resources.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <map>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The code points of a text that are drawn (spaces and format characters
// are not).
void addCodePoints(const QString& text, const QString& where, std::map<char32_t, QString>& into)
{
    for (char32_t c : text.toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        if (c < 0x80 || QChar::isSpace(c) || cat == QChar::Other_Format || cat == QChar::Other_Control)
            continue;
        into.emplace(c, where);
    }
}

// The toolkit falls back, letter by letter, from the interface font to the
// installed fonts that hold the letter (fontconfig's ordering): a letter is
// drawn with a glyph when the interface font or one installed family has it.
class FallbackChain {
public:
    explicit FallbackChain(const QFont& font) : m_primary(font)
    {
        for (const QString& family : QFontDatabase::families()) {
            if (!QFontDatabase::isPrivateFamily(family))
                m_families.emplace_back(family, QFontMetrics(QFont(family)));
        }
    }
    // The family that draws c ("" when none has it).
    QString familyFor(char32_t c) const
    {
        if (m_primary.inFontUcs4(c))
            return QFontInfo(QApplication::font()).family();
        for (const auto& [family, metrics] : m_families) {
            if (metrics.inFontUcs4(c))
                return family;
        }
        return {};
    }
    size_t size() const { return m_families.size() + 1; }

private:
    QFontMetrics m_primary;
    std::vector<std::pair<QString, QFontMetrics>> m_families;
};

} // namespace

TEST(GlyphCoverage, TheLanguageMenuTheCurrencyListAndEveryTableHaveTheirLetters)
{
    qunsetenv("TALLORA_RESOURCES");
    std::map<char32_t, QString> codePoints;  // code point -> where it is drawn
    for (const QString& title : LanguageSwitcherManager::sharedManager()->languagesArray())
        addCodePoints(title, S("language menu: ") + title, codePoints);

    const auto fiat = CurrenciesHelper::currenciesArray();
    ASSERT_GT(fiat.size(), 100u);
    for (const auto& list : {fiat, CurrenciesHelper::cryptoCurrenciesArray()}) {
        for (const CurrencyPtr& c : list) {
            for (const QString& text : {c->sign(), c->desc(), c->country()})
                addCodePoints(text, S("currency ") + c->code() + S(": ") + text, codePoints);
        }
    }

    const QDir tables(platform::resourcePath(S("localization")));
    int files = 0;
    for (const QString& code : tables.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(tables.filePath(code));
        for (const QString& name : folder.entryList({S("*.json")}, QDir::Files)) {
            QFile f(folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            for (auto it = o.begin(); it != o.end(); ++it)
                addCodePoints(it.value().toString(), code + S("/") + name + S(": ") + it.key(), codePoints);
            ++files;
        }
    }
    ASSERT_GT(files, 40);

    // The language names alone hold Cyrillic, Han and Hangul letters.
    ASSERT_GT(codePoints.size(), 50u);
    const QFont font = QApplication::font();
    const FallbackChain chain(font);
    QStringList missing;
    for (const auto& [c, where] : codePoints) {
        const QString family = chain.familyFor(c);
        if (family.isEmpty())
            missing << QStringLiteral("U+%1 (%2) in %3").arg(quint32(c), 4, 16, QLatin1Char('0')).arg(QString::fromUcs4(&c, 1), where);
    }
    EXPECT_TRUE(missing.isEmpty()) << "interface font " << QFontInfo(font).family().toStdString() << ", " << chain.size()
                                   << " fonts in the fallback:\n" << missing.join(S("\n")).toStdString();
    // The interface font itself holds the Latin letters of the tables.
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(U'é'));
}

// Han characters are drawn in the face of the interface language; the Latin
// letters stay in the interface font everywhere.
TEST(GlyphCoverage, EachCjkLanguageDrawsHanInItsOwnFace)
{
    struct Case { const char* code; const char* face; };
    const Case cases[] = {
        {"ja", "Noto Sans CJK JP"}, {"ko", "Noto Sans CJK KR"},
        {"zh-Hans", "Noto Sans CJK SC"}, {"zh-Hant", "Noto Sans CJK TC"}, {"de", nullptr}, {"en", nullptr},
    };
    for (const Case& c : cases) {
        platform::ui::useInterfaceFont(S(c.code));
        const QStringList families = QApplication::font().families();
        ASSERT_FALSE(families.isEmpty()) << c.code;
        EXPECT_EQ(families.first(), S("DejaVu Sans")) << c.code;
        EXPECT_EQ(QFontInfo(QApplication::font()).family(), S("DejaVu Sans")) << c.code;
        if (c.face) {
            EXPECT_TRUE(families.contains(S(c.face))) << c.code;
            EXPECT_TRUE(QFontMetrics(QFont(S(c.face))).inFontUcs4(U'日')) << c.face << " is not installed";
        } else {
            EXPECT_EQ(families.size(), 1) << c.code;
        }
    }
    platform::ui::useInterfaceFont(S("en"));
}
