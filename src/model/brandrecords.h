#pragma once

#include "model/coding.h"

#include <QString>

// BRAND/<team id>/Brand/<brand id>. Writers store names in upper case; the record neither converts nor
// checks.
struct Brand {
    QString id;
    QString name;
    bool isActive = false;

    bool operator==(const Brand &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("name", name);
        v("isActive", isActive);
    }
};
