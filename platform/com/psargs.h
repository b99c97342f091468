#pragma once
// Private to ptz_com: the argument codec of the table-driven proxies and stubs
// (psargs.cpp), shared by the proxy, the asynchronous call and the stub.

#include <vector>

#include "platform/com/psframework.h"

namespace psframework_detail {

// The IID of a method's interface parameters (IID_IUnknown when the table names none).
const IID& IidOf(const MethodDesc& m);

// Writes the arguments that travel in one direction: request = in, reply = out. In the
// reply every slot is the pointer the callee wrote through.
void MarshalArgs(WireWriter& w, const InterfaceDesc& desc, const MethodDesc& m, const std::vector<ParamDesc>& ps,
                 const ArgSlot* a, bool request);

// False when an out parameter's slot is null.
bool CheckOutPointers(const std::vector<ParamDesc>& ps, const ArgSlot* a);

// Nulls the out arguments before a call; what they held belongs to the caller.
void ZeroOuts(const std::vector<ParamDesc>& ps, const ArgSlot* a);

// Marshals a request into a buffer from the channel.
HRESULT BuildRequest(IRpcChannelBuffer* ch, const InterfaceDesc& desc, ULONG method, const ArgSlot* a,
                     RPCOLEMESSAGE& msg);

// Reads the reply of a sent request into the caller's out arguments and frees the
// channel's buffer: the callee's result, or the reply's fault with the out arguments
// freed and nulled.
HRESULT ReadReply(IRpcChannelBuffer* ch, const InterfaceDesc& desc, ULONG method, const ArgSlot* a,
                  RPCOLEMESSAGE& msg);

}   // namespace psframework_detail
