#include "ui/Controller.h"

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
    Controller* parent = _parent;
    Controller* current = _view->controller();
    if (current && current != parent) {
        // Unlinked first, so that deleting it keeps the parent alive; this
        // may be the object running now, which then touches nothing more.
        current->_parent = nullptr;
        if (current == this) _parent = nullptr;
        _view->setController(parent);
        delete current;
    } else {
        _view->setController(parent);
    }
    if (parent) parent->show();
}
