#include "platform/ui/FontWarmUp.h"
#include "platform/ui/Application.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace platform::ui {

// The font list, then the interface font's match and fallbacks (kept in the
// font database for every thread): a menu bar's first measure takes both.
FontWarmUp::FontWarmUp()
    : m_worker([] {
          (void)QFontDatabase::families();
          QFont font;
          font.setFamilies({QString::fromLatin1(kInterfaceFontFamily)});
          (void)QFontMetricsF(font).height();
      })
{
}

FontWarmUp::~FontWarmUp() = default;

} // namespace platform::ui
