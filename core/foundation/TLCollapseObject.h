#pragma once
// Base of collapsible report rows: collapsed from the start.
#include "platform/foundation/Object.h"

class TLCollapseObject : public Object {
public:
    bool isCollaped() const { return m_isCollaped; }
    void setIsCollaped(bool collapsed) { m_isCollaped = collapsed; }

private:
    bool m_isCollaped = true;
};
