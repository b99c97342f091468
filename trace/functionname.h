#pragma once
// Reduces a compiler's function signature to the qualified name a trace line shows:
// "virtual HRESULT CConfigRoot::Load(BSTR)" becomes "CConfigRoot::Load". A text without a
// parameter list is returned unchanged, so a name given by hand stays as written. Inside a
// lambda the enclosing function is named.

#include <string>
#include <string_view>

std::string QualifiedFunctionName(std::string_view signature);
