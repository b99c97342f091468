#pragma once
// WrapDomNode: the common part of the wrappers' Create. It makes a new wrapper object,
// gives it the DOM node (into the member `node` names) and hands out its one reference.
// The caller has checked `out`. A missing node is E_FAIL and the new object is released;
// both failures are traced and leave *out null.

#include "trace/trace.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

template <class Wrapper, class Node, class Interface>
[[nodiscard]] HRESULT WrapDomNode(Node* node, ComPtr<Node> Wrapper::*member, Interface** out)
{
    *out = nullptr;
    CComObject<Wrapper>* object = nullptr;
    HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (!node) {
        object->Release();
        hr = E_FAIL;
        return TRACE_FAILED_HR(hr);
    }
    object->*member = node;
    *out = object;
    return S_OK;
}
