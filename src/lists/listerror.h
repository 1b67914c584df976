#pragma once
// The one error of the list machinery.
#include "common/errors.h"

// A statement of the list failed; the text, for the operator, says which and why.
struct TListError : TTextError {
    using TTextError::TTextError;
};
