// hostrecord: writes pointing records to the client's channel, as the host system's video
// windows do (args.h lists the command line). Ends 0 when every record was written, 1 on
// a bad command line, 2 when a record could not be written (no client reads the channel).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ipc/datagramchannel.h"
#include "tools/hostrecord/args.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    SHostRecordJob job;
    std::string error;
    if (!ParseHostRecordArgs(args, job, &error)) {
        std::fprintf(stderr, "hostrecord: %s\n", error.c_str());
        return 1;
    }
    for (const SMailslotRecord& record : job.records) {
        bool sent;
        if (job.wide) {
            const auto bytes = WriteMailslotRecord64(record);
            sent = SendDatagram(job.channel, bytes, &error);
        } else {
            const auto bytes = WriteMailslotRecord(record);
            sent = SendDatagram(job.channel, bytes, &error);
        }
        if (!sent) {
            std::fprintf(stderr, "hostrecord: %s\n", error.c_str());
            return 2;
        }
    }
    return 0;
}
