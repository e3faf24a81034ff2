#pragma once

#include "model/enums.h"

#include <QString>

// User feedback published by the store. The default value is the hidden toast.
struct Toast {
    bool show = false;
    ToastState type = ToastState::ok;
    QString title;
    QString subtitle;

    bool operator==(const Toast &) const = default;
};
