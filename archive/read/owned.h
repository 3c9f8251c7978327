#pragma once

#include <memory>

namespace mailfolio::archive {

// Frees a C library's object with the library's own function.
template <auto Free>
struct TFreeWith {
    template <class T>
    void operator()(T* object) const {
        if (object) Free(object);
    }
};

// Sole owner of a C library's object: GObjects with g_object_unref, strings
// with g_free, a parser context with its own free function, and so on.
template <class T, auto Free>
using TOwned = std::unique_ptr<T, TFreeWith<Free>>;

}  // namespace mailfolio::archive
