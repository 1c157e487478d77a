#pragma once
// Controller: the base of every screen, popup and overlay, as far as the
// View needs it. A controller owns its parent, the screen it was opened
// over, so the open screens hang as one chain from the View's current
// controller down to the root screen; deleting a controller deletes the
// chain below it unless its parent link was cut first.
//
// The View calls four operations: show (rebuild the elements), onCommand
// (one command id), draw (paint the content, then the elements) and
// isLayer. Everything else a screen shares (painters, the pager, detach)
// belongs to the screens' own base classes.
#include <string>

#include "ui/Canvas.h"

class View;

class Controller {
public:
    Controller() = default;
    // Removes this controller's elements from the View, then deletes the
    // parent when it is still linked.
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Rebuilds the elements: View::removeElements(*this), then the adds.
    virtual void show() = 0;
    // One command: an element's id, or 1 tick, 2 and 3 machine
    // notifications, 4 key, 5 back, id + 1 long press. Ids a controller does
    // not handle go to its parent.
    virtual void onCommand(int id) = 0;
    // Paints the content and then the elements below `elementCount` (a
    // layer passes its first own element to its parent's draw).
    virtual void draw(ui::Canvas& canvas, const ui::Image& uiBitmap, int elementCount) = 0;
    // Popups and overlays are layers: they lie over the screen below, which
    // stays painted with its elements. A screen's show replaces the elements
    // of the screens it was opened over.
    virtual bool isLayer() const { return false; }

    // Index of this controller's first element in the View's list (where its
    // elements would go when it has none). The View keeps each controller's
    // elements together, after those of the controllers below it.
    int firstOwnElement() const;

    // Links the controller to its parent and takes the parent's View.
    void init(Controller* parent, const wchar_t* title);
    // Closes this controller (and whatever lies above it) and shows the
    // parent: the View's current controller, when it is not the parent, is
    // unlinked from its parent and deleted; the parent becomes current.
    void returnToParent();

    View* _view = nullptr;
    Controller* _parent = nullptr;  // owned; null for the root or after unlinking
    std::wstring _title;
    int _key = 0;  // code of the last key, stored before command 4
};
