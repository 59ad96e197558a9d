// Draws the 283 category icons "tl2_category_icon_000" ... "_282" and the
// selection ring "calendar_selected_day_1" into resources/images/ from the
// icon font of Debian's fonts-fork-awesome (SIL OFL 1.1). Numbers the stored
// data already means something by (the first-run categories, the transaction
// kinds, the register's option pictures) get a glyph that says the same; the
// others are filled in the font's own order, brand marks left out. Also
// writes tl2_category_icons.txt, the glyph behind each number, so a change of
// the font shows up in review. Run through scripts/gen-category-icons.sh.
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <set>
#include <algorithm>
#include <vector>

namespace {

// Icon numbers run from 0 to 282. The keys of kFixed index a vector of this size without a check,
// so each must stay below it.
constexpr int kIconCount = 283;
constexpr int kPixels = 52;  // twice the 26-point cell, so the icons stay sharp when scaled

// Numbers the program and the first-run categories name, with the glyph that fits.
const std::map<int, const char*> kFixed = {
    {0, "plane"},          {2, "file-text"},      {14, "percent"},        {18, "futbol-o"},
    {20, "tint"},          {31, "bus"},           {33, "file-text-o"},    {38, "car"},
    {42, "shield"},        {49, "laptop"},        {52, "ticket"},         {57, "cutlery"},
    {68, "diamond"},       {73, "television"},    {76, "credit-card"},    {79, "medkit"},
    {85, "users"},         {88, "eye"},           {92, "street-view"},    {96, "fire"},
    {109, "tachometer"},   {125, "pencil"},       {141, "umbrella"},      {145, "user"},
    {147, "coffee"},       {148, "heartbeat"},    {159, "music"},         {165, "map-marker"},
    {168, "phone"},        {176, "mobile"},       {177, "bolt"},          {179, "folder"},
    {183, "undo"},         {195, "wrench"},       {196, "user-md"},       {198, "shopping-cart"},
    {213, "stethoscope"},  {219, "shopping-bag"}, {220, "tags"},          {228, "gift"},
    {231, "smile-o"},      {236, "female"},       {237, "plug"},          {240, "cogs"},
    {241, "child"},        {244, "key"},          {250, "wifi"},          {260, "money"},
    {261, "book"},         {262, "home"},         {263, "film"},          {264, "bed"},
    {266, "university"},   {267, "balance-scale"}, {268, "line-chart"},   {269, "sitemap"},
    {270, "microphone"},   {273, "building"},     {274, "building-o"},    {275, "gamepad"},
    {280, "exchange"},     {281, "th"},           {282, "bath"},
};

// Sections of the font's list whose glyphs make sense as a category.
const std::set<QString> kUsefulSections = {
    QStringLiteral("Web Application Icons"), QStringLiteral("Transportation Icons"), QStringLiteral("Payment Icons"),
    QStringLiteral("Medical Icons"),         QStringLiteral("Currency Icons"),        QStringLiteral("Chart Icons"),
    QStringLiteral("File Type Icons"),       QStringLiteral("Hand Icons"),            QStringLiteral("Accessibility Icons"),
    QStringLiteral("Gender Icons"),
};

// Glyphs of screen controls rather than of things money is spent on.
bool isControlGlyph(const QString& id)
{
    // These are prefixes, so "sort" also rejects "sort-asc" and "plus" rejects "plus-square". The
    // test applies only to the numbers filled automatically; a glyph named in kFixed is used
    // regardless. Adding or removing a prefix can shift the glyph of every automatic number after
    // the first one affected.
    static const char* const prefixes[] = {"search", "check", "times", "sort", "caret", "spinner", "quote", "level-", "arrows",
                                           "ellipsis", "reply", "share", "external-link", "sign-", "code", "crop", "eraser",
                                           "terminal", "exclamation", "question", "info", "minus", "plus", "h-square", "star-half",
                                           "square", "circle", "dot-circle", "volume", "power-off", "signal", "adjust", "ban",
                                           "asterisk", "random", "retweet", "location-arrow", "filter", "bars", "crosshairs"};
    for (const char* p : prefixes)
        if (id.startsWith(QLatin1String(p)))
            return true;
    return false;
}

// One entry of the icon list. An entry can name several sections, so both flags may be set; main()
// then lets brand win and leaves the glyph out.
struct Glyph {
    QString id;
    char32_t code = 0;
    bool brand = false;
    bool useful = false;
};

// The font's icon list: "  - name:" opens an entry with "id:", "unicode:" and a list of sections.
std::vector<Glyph> readGlyphs(const QString& path)
{
    std::vector<Glyph> out;
    QFile f(path);
    // A list that cannot be opened gives an empty result, which main() reports as the first fixed
    // glyph missing from the font.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&f);
    // True while the lines being read are items of the current entry's "categories:" list.
    bool inSections = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString t = line.trimmed();
        // Tested before the "- " items further down, since an entry's opening line starts with the
        // same dash once its indentation is trimmed.
        if (t.startsWith(QLatin1String("- name:"))) {
            out.push_back({});
            inSections = false;
        } else if (out.empty()) {
            // Anything ahead of the first entry is skipped, because the branches below write to
            // out.back(), which needs an element.
            continue;
        } else if (t.startsWith(QLatin1String("id:"))) {
            out.back().id = t.mid(3).trimmed();
        } else if (t.startsWith(QLatin1String("unicode:"))) {
            // The code point is written in hexadecimal, so "f072" becomes 0xF072. Text that does
            // not parse leaves 0.
            out.back().code = char32_t(t.mid(8).trimmed().toUInt(nullptr, 16));
        } else if (t.startsWith(QLatin1String("categories:"))) {
            inSections = true;
        } else if (t.endsWith(QLatin1Char(':'))) {
            // Another key that opens a list of its own ends the sections, so that its "- " items
            // are not taken for section names.
            inSections = false;
        } else if (inSections && t.startsWith(QLatin1String("- "))) {
            const QString section = t.mid(2).trimmed();
            if (section.startsWith(QLatin1String("Brand")))
                out.back().brand = true;
            if (kUsefulSections.count(section))
                out.back().useful = true;
        }
    }
    return out;
}

// Gives a null image when the font has no such glyph or its outline is empty. main() uses this
// both to draw and to test whether a glyph can be drawn at all.
QImage drawGlyph(const QRawFont& font, char32_t code)
{
    QImage img(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is painted on
    // it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&code, 1));
    // Index 0 is the font's own "missing glyph" shape, which would otherwise be drawn as an empty
    // box or similar.
    if (indexes.isEmpty() || indexes.first() == 0)
        return {};
    QPainterPath path = font.pathForGlyph(indexes.first());
    const QRectF box = path.boundingRect();
    // Also keeps the division below from having a zero divisor.
    if (box.isEmpty())
        return {};
    // The glyph scaled to fit a 44-pixel square, centred.
    const double scale = 44.0 / std::max(box.width(), box.height());
    // The steps apply to a point in reverse order: the box centre moves to the origin, the outline
    // is scaled, then it moves to the middle of the image. A box 64 wide and 32 high gets scale
    // 0.6875 and becomes 44 by 22, leaving 4 pixels at each side and 15 above and below.
    QTransform t;
    t.translate(kPixels / 2.0, kPixels / 2.0);
    t.scale(scale, scale);
    t.translate(-box.center().x(), -box.center().y());
    p.fillPath(t.map(path), QColor(72, 82, 98));
    return img;
}

QImage drawRing()
{
    QImage img(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(52, 132, 228), 4));
    p.setBrush(Qt::NoBrush);
    // The 4-pixel pen is centred on the ellipse, which spans 3 to 49, so the stroke reaches from 1
    // to 51 and stays inside the 52-pixel image.
    p.drawEllipse(QRectF(3, 3, kPixels - 6, kPixels - 6));
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    // QRawFont and the painting below need the application object, so it is made before either.
    QGuiApplication app(argc, argv);
    // A wrong call exits with 2, any later failure with 1, so a script can tell them apart.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FONT.ttf ICONS.yml OUTDIR\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[3]);
    QRawFont font(QString::fromLocal8Bit(argv[1]), 64);
    if (!font.isValid()) {
        std::fprintf(stderr, "cannot read the font %s\n", argv[1]);
        return 1;
    }
    const std::vector<Glyph> glyphs = readGlyphs(QString::fromLocal8Bit(argv[2]));
    // The pointers refer to elements of glyphs, which is const and never reallocates. If an id
    // occurs twice, the later entry wins.
    std::map<QString, const Glyph*> byId;
    for (const Glyph& g : glyphs)
        byId[g.id] = &g;

    // A null pointer marks a number that has no glyph yet.
    std::vector<const Glyph*> chosen(kIconCount, nullptr);
    std::set<char32_t> taken;
    // The fixed numbers go first, so their code points are all taken before the automatic filling
    // starts and cannot turn up a second time there.
    for (const auto& [number, id] : kFixed) {
        auto it = byId.find(QString::fromLatin1(id));
        if (it == byId.end()) {
            std::fprintf(stderr, "the font has no glyph %s\n", id);
            return 1;
        }
        chosen[size_t(number)] = it->second;
        taken.insert(it->second->code);
    }
    // Moves only forward through the list and is shared by all numbers. That is enough because a
    // glyph once rejected stays rejected: taken only grows and the other tests do not change. With
    // 0 and 2 fixed, number 1 gets the first suitable glyph and number 3 the second.
    auto next = glyphs.begin();
    for (int i = 0; i < kIconCount; ++i) {
        if (chosen[size_t(i)])
            continue;
        // Aliases share a code point: each picture appears once.
        while (next != glyphs.end() && (next->brand || !next->useful || isControlGlyph(next->id) || taken.count(next->code) || drawGlyph(font, next->code).isNull()))
            ++next;
        // Stops before anything is written, so a font with too few glyphs leaves the output
        // directory as it was.
        if (next == glyphs.end()) {
            std::fprintf(stderr, "the font has too few glyphs\n");
            return 1;
        }
        chosen[size_t(i)] = &*next;
        taken.insert(next->code);
        ++next;
    }

    QFile list(outDir + QStringLiteral("/tl2_category_icons.txt"));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return 1;
    QTextStream listOut(&list);
    listOut << "# icon number, glyph of the Fork Awesome font (SIL OFL 1.1), code point\n";
    for (int i = 0; i < kIconCount; ++i) {
        const Glyph* g = chosen[size_t(i)];
        const QImage img = drawGlyph(font, g->code);
        // Padded to three digits, so number 7 is written as tl2_category_icon_007.
        const QString name = QStringLiteral("tl2_category_icon_%1").arg(i, 3, 10, QLatin1Char('0'));
        // The automatic glyphs were already test-drawn while being chosen, so a null image here
        // comes from a fixed one. Pictures saved before a failure stay on disk.
        if (img.isNull() || !img.save(outDir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "cannot draw %s\n", qPrintable(name));
            return 1;
        }
        // The code point is printed in capital hexadecimal, so 0xf072 appears as U+F072.
        listOut << name << ' ' << g->id << " U+" << QString::number(uint(g->code), 16).toUpper() << '\n';
    }
    if (!drawRing().save(outDir + QStringLiteral("/calendar_selected_day_1.png")))
        return 1;
    return 0;
}
