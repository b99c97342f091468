/*
 * Default callbacks drop what they get and report no picture area, leaving overrides optional.
 */
#include "client/video/samplesink.h"

void CSampleSink::OnNewSample(SinkHandle, const SVideoSample&) {}

void CSampleSink::OnSelfGuideSample(SinkHandle, IUnknown*) {}

void CSampleSink::OnState(SinkHandle, std::uint32_t, BOOL) {}

bool CSampleSink::PictureArea(int&, int&)
{
    return false;
}
