#pragma once

struct KeUITouch;
class KeUIControlBase;

// What a tree's owner (a front-end state, a HUD object) implements to hear the
// touch events its layout names: the event hash is the control's touch event
// hash for the touch's type, 0 when the layout named none. Game thread.
class KeUITouchListener
{
public:
    virtual ~KeUITouchListener() {}
    virtual void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) = 0;
};
