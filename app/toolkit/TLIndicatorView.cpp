#include "app/toolkit/TLIndicatorView.h"

#include "app/toolkit/DrawnImages.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {
// The pill's rounded ends keep their shape at any width: this much of each
// side of the background picture is drawn unstretched.
constexpr double kPillCap = 8;
// The flags stand clear of the rounded left end, centred on the pill's height.
constexpr double kFlagInset = 9;
constexpr double kFlagWidth = 10, kFlagHeight = 14, kFlagGap = 2;
constexpr double kFlagsTextStart = kFlagInset + 2 * kFlagWidth + kFlagGap + 4;
constexpr double kTextInset = 6, kValueRightInset = 10;
// How far title and amount shrink when both do not fit at their size.
constexpr double kIndicatorMinScale = 0.7;

// The width a one-line label needs for its whole text.
double indicatorTextWidth(const TextField* field)
{
    return std::ceil(QFontMetricsF(field->font()).horizontalAdvance(field->stringValue())) + 6;
}
TextField* readOutField(const QString& text, const Rect& f, Qt::Alignment align)
{
    auto* t = TextField::label(text, f);
    t->setTextColor(QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3));
    t->setFont(platform::ui::systemFont(15));
    t->setAlignment(align | Qt::AlignVCenter);
    return t;
}

Button* flagButton(const QString& image, const Rect& f)
{
    auto* b = new Button(f, Button::Type::MomentaryPushIn, false);
    b->setImage(barImageNamed(image));
    b->setAlternateImage(barImageNamed(image));
    b->setImageScaling(ImageView::ProportionallyUpOrDown);
    b->setTitle(QString());
    return b;
}
} // namespace

TLIndicatorView::TLIndicatorView(const Rect& frame) : View(frame)
{
    createCustomViews();
}

TLIndicatorView::~TLIndicatorView() = default;

void TLIndicatorView::createCustomViews()
{
    setAutoresizesSubviews(true);
    const double w = width(), h = height();
    bg_ = barImageNamed(QStringLiteral("bottombar_indicator"));
    titleField_ = readOutField(QStringLiteral("This week"), {32, 0, 118, h}, Qt::AlignLeft);
    titleField_->setAutoresizingMask(59);
    // A title too long for what the amount leaves shrinks a little, then
    // loses its tail; the amount keeps its whole text.
    titleField_->setLineBreakMode(4);
    titleField_->setMinimumScaleFactor(kIndicatorMinScale);
    valueField_ = readOutField(QStringLiteral("100 USD"), {150, 0, w - 150 - 10, h}, Qt::AlignRight);
    valueField_->setAutoresizingMask(62);
    valueField_->setLineBreakMode(4);
    valueField_->setMinimumScaleFactor(kIndicatorMinScale);
    redButton_ = flagButton(QStringLiteral("red_flag"), {6, 6, 10, h - 6});
    redButton_->setAutoresizingMask(57);
    redButton_->setHandler([this](Control*) { doRed(); });
    greenButton_ = flagButton(QStringLiteral("green_flag"), {18, 6, 10, h - 6});
    greenButton_->setAutoresizingMask(57);
    greenButton_->setHandler([this](Control*) { doGreen(); });
    changeButton_ = new Button({0, 0, w, h}, Button::Type::MomentaryPushIn, false);
    changeButton_->setTitle(QString());
    changeButton_->setAutoresizingMask(63);
    changeButton_->setHandler([this](Control*) { doChange(); });
    for (View* v : std::initializer_list<View*>{titleField_, valueField_, redButton_, greenButton_, changeButton_})
        addSubview(v);
    layout();
}

QString TLIndicatorView::title() const { return titleField_->stringValue(); }
void TLIndicatorView::setTitle(const QString& t)
{
    titleField_->setStringValue(t.isNull() ? QString(QLatin1String("")) : t);
    layout();
}
QString TLIndicatorView::value() const { return valueField_->stringValue(); }
void TLIndicatorView::setValue(const QString& v)
{
    valueField_->setStringValue(v.isNull() ? QString(QLatin1String("")) : v);
    layout();
}
bool TLIndicatorView::isShowRed() const { return !redButton_->hidden(); }
void TLIndicatorView::setIsShowRed(bool on)
{
    redButton_->setHidden(!on);
    updateStateFlags();
    layout();
}
bool TLIndicatorView::isShowGreen() const { return !greenButton_->hidden(); }
void TLIndicatorView::setIsShowGreen(bool on)
{
    greenButton_->setHidden(!on);
    updateStateFlags();
    layout();
}
void TLIndicatorView::setIsRedGreenClickable(bool on)
{
    redGreenClickable_ = on;
    layout();
}

void TLIndicatorView::updateStateFlags()
{
    if (redButton_->hidden() && greenButton_->hidden())
        setIsRedGreenClickable(false);
}

void TLIndicatorView::setFrame(const Rect& frame)
{
    View::setFrame(frame);
    if (changeButton_)
        layout();
}

void TLIndicatorView::layout()
{
    const double w = width(), h = height();
    const double t = title().size(), v = value().size();
    const double share = t + v > 0 ? t / (t + v) : 0.5;
    const double left = isShowRed() || isShowGreen() ? kFlagsTextStart : kTextInset;
    const double room = std::max(0.0, w - left - kValueRightInset);
    // The width splits by text lengths, each text getting at least what it
    // needs. When the two do not fit, each gets a share of what it needs and
    // shrinks; past the smallest size, the amount keeps its whole text and the
    // title loses its tail.
    const double titleNeed = indicatorTextWidth(titleField_), valueNeed = indicatorTextWidth(valueField_);
    const double valueWidth = titleNeed + valueNeed <= room
                                  ? std::clamp(room * (1 - share), valueNeed, room - titleNeed)
                                  : std::min(room, std::max(room * valueNeed / (titleNeed + valueNeed), valueNeed * kIndicatorMinScale));
    const Rect titleFrame{left, 5, room - valueWidth, 20};
    titleField_->setFrame(titleFrame);
    const double right = titleFrame.maxX();
    valueField_->setFrame({right, 5, valueWidth, 20});
    changeButton_->setFrame({titleFrame.x(), 0, w - titleFrame.x(), h});
    const double flagY = (h - kFlagHeight) / 2;
    redButton_->setFrame({kFlagInset, flagY, kFlagWidth, kFlagHeight});
    greenButton_->setFrame({kFlagInset + kFlagWidth + kFlagGap, flagY, kFlagWidth, kFlagHeight});
}

void TLIndicatorView::report(int part)
{
    if (delegate_)
        delegate_->onIndicatorViewClick(this, part);
}

void TLIndicatorView::drawRect(const Rect& dirty, platform::ui::DrawContext& ctx)
{
    if (!bg_.isNull()) {
        const double iw = bg_.width() / bg_.devicePixelRatio(), ih = bg_.height() / bg_.devicePixelRatio();
        const double cap = std::min(kPillCap, width() / 2), h = height();
        ctx.drawImage(bg_, {0, 0, cap, h}, {0, 0, kPillCap, ih});
        ctx.drawImage(bg_, {cap, 0, width() - 2 * cap, h}, {kPillCap, 0, iw - 2 * kPillCap, ih});
        ctx.drawImage(bg_, {width() - cap, 0, cap, h}, {iw - kPillCap, 0, kPillCap, ih});
    }
    View::drawRect(dirty, ctx);
}
