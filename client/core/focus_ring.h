// The keyboard focus made visible where a control's own look hides it. The desktop style draws
// the focus of a button only as its frame, which the flat buttons' style sheets take away (the
// links, the picture buttons, the menu button) and which a dialog's default button has anyway; a
// scroll area's page and an empty list draw none at all. So once the keyboard has moved the focus
// in a window (as the style's own focus marks wait for), a ring in the highlight colour runs along
// the inside edge of the button, scroll area or list that has it.
#ifndef NORVANE_CLIENT_CORE_FOCUS_RING_H
#define NORVANE_CLIENT_CORE_FOCUS_RING_H

class QWidget;

// Makes the ring follow the focus in every window of the application from now on; a second call
// changes nothing. Needs the application object.
void FocusRingInstall();

// Whether the ring marks the focus on the widget: a button other than a check box or radio
// button, a scroll area or a list, outside a pop-up.
bool FocusRingMarks(const QWidget *pstWidget);

#endif
