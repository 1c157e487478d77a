#include "ui/Controller.h"

#include <algorithm>

#include "ui/View.h"

Controller::~Controller() {
    if (_view) _view->forgetController(*this);
    delete _parent;
}

int Controller::firstOwnElement() const {
    return _view ? _view->firstElementOf(*this) : 0;
}

void Controller::init(Controller* parent, const wchar_t* title) {
    _parent = parent;
    if (parent) _view = parent->_view;
    _title = title ? title : L"";
}

void Controller::returnToParent() {
    if (!_view) return;
    View* view = _view;
    Controller* parent = _parent;
    Controller* current = view->controller();
    if (current && current != parent) {
        // Unlinked from the parent first, so that deleting what lies above
        // keeps the parent alive; that is this controller and everything
        // over it (which may be the object running now: nothing of it is
        // touched afterwards).
        Controller* link = nullptr;
        if (parent)
            for (Controller* c = current; c; c = c->_parent)
                if (c->_parent == parent) {
                    link = c;
                    break;
                }
        if (link)
            link->_parent = nullptr;
        else if (parent)
            current->_parent = nullptr;  // not above this one: it goes alone
        view->setController(parent);
        delete current;
    } else {
        view->setController(parent);
    }
    if (parent) parent->show();
}

void Controller::detach(Controller* target) {
    if (!target) {
        _parent = nullptr;
        return;
    }
    for (Controller* c = this; c; c = c->_parent) {
        if (c->_parent == target) {
            c->_parent = nullptr;
            return;
        }
    }
}

void Controller::closeAbove() {
    Controller* current = _view->controller();
    if (current == this) return;
    if (current) current->detach(this);
    _view->setController(this);
    delete current;
}

void Controller::passToParent(int id) {
    // Keys belong to the current controller alone: a screen below a popup or
    // a list below a list that hears them would move a selection the
    // operator cannot see.
    if (!_parent || id == kKey) return;
    _parent->onCommand(id);
}

void Controller::addPager(int rowCount, int rowsPerPage, int selected, int firstId,
                          bool popupLayout) {
    if (!_view || rowsPerPage >= rowCount) return;
    // x, width, pitch of the rows, gap and top of the column.
    int x = 984, w = 60, p = 66, g = 40, t = 374;
    if (popupLayout) {
        t = 300;
    } else if (rowsPerPage >= 5) {
        x = 1160, w = 90, p = 80, g = 10, t = 260;
    } else if (rowsPerPage == 1) {
        x = 835, w = 50, p = 60, g = 98, t = 150;
    }
    _view->addCommandElement(x, t, w, p - 20, firstId, L"↑", 0, ElementFlags::NoLatch, nullptr,
                             true);
    if (rowsPerPage != 1) {
        const int k = popupLayout ? rowsPerPage : 1;
        int value = 0;
        if (rowCount >= 2 && selected >= 0 && rowCount > k)
            value = std::clamp(int(double(selected) / (rowCount - k) * 100), 0, 100);
        _view->addCommandElement(x, t + p - 10, w, p * (rowsPerPage - 2) + g + 20, firstId + 1,
                                 L"↕", value, ElementFlags::VSlider, nullptr, true);
    }
    _view->addCommandElement(x, t + g + (rowsPerPage - 1) * p + 20, w, p - 20,
                             firstId + (rowsPerPage == 1 ? 1 : 2), L"↓", 0, ElementFlags::NoLatch,
                             nullptr, true);
}
