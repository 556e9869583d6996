#pragma once
// Keys of the attributes that value trees and variant editors share: an
// editor reads how to present a value from a map of these keys to values.

#include "nbstring.h"

class NBValueTree
{
public:
    struct Attribute
    {
        // bool: the value is shown but cannot be changed.
        static inline const NBString readOnly = NBString(QStringLiteral("readOnly"));
    };
};
