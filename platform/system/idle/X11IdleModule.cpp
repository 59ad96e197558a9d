// libTalloraX11Idle.so: the X server's idle count through its screen-saver
// extension (see IdleTime.h), so that a start does not load Xss.
#include "platform/system/IdleTime.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

class X11ScreenSaverIdle : public platform::IdleTimeSource {
public:
    X11ScreenSaverIdle(Display* display, std::shared_ptr<platform::IdleTimeSource> fallback)
        : m_display(display), m_info(XScreenSaverAllocInfo()), m_fallback(std::move(fallback))
    {
    }
    ~X11ScreenSaverIdle() override
    {
        if (m_info)
            XFree(m_info);
    }
    double idleSeconds() const override
    {
        // A round trip to the local server, well under a millisecond.
        if (!m_info || !XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info))
            return m_fallback ? m_fallback->idleSeconds() : 0;
        return double(m_info->idle) / 1000.0;
    }

private:
    Display* m_display;
    XScreenSaverInfo* m_info;
    std::shared_ptr<platform::IdleTimeSource> m_fallback;
};

} // namespace

extern "C" __attribute__((visibility("default"))) platform::IdleTimeSource* tallora_make_x11_idle_time_source(
    void* display, std::shared_ptr<platform::IdleTimeSource> fallback)
{
    auto* x = static_cast<Display*>(display);
    int eventBase = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(x, &eventBase, &errorBase))
        return nullptr;
    return new X11ScreenSaverIdle(x, std::move(fallback));
}
