#pragma once
// Gives a new object its name: the name forms, style sheets and tests find
// it by.
#include <QLatin1String>

template <typename T> T* Named(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}
