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

// The first user-perceived character of a brand: its initial in the order and shipment lists. Empty
// for an empty brand.
QString brandInitial(const QString &brand);

VEMOR_EXTERN_CODING(Brand)
