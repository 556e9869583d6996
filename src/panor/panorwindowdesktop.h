#pragma once
// The desktop variant of the panel's main window: the base window with a
// press area on its leftmost pixel column, divided into "sides_count" bands
// (configuration file "panor.conf" in the working directory, default 1). A
// press in the top band is the panel's screen button.

#include "panorwindowbase.h"

class PanorWindowDesktop : public PanorWindowBase
{
    Q_OBJECT

public:
    static const QString ConfigFile;  // "panor.conf"

    PanorWindowDesktop();

    int sidesCount() const { return m_sidesCount; }
    // The screen button's action. This system has no I/O pin for it.
    virtual void pressScreenButton();

protected:
    void mousePressEvent(QMouseEvent *e) override;

private:
    int m_sidesCount = 1;
};
