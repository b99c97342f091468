// Remote calls through the transport between two processes over loopback, each against raw
// loopback TCP echoes of the same shape in the same run:
//   TransportCall64/connections:1/threads:1   a call with a 64-byte argument and reply
//   TransportCall64/connections:1/threads:8   eight threads calling one object: one connection
//   TransportCall64/connections:8/threads:8   eight threads, each on an object of its own: eight
//                                             connections
//   RawEcho64/...                             the same shapes on plain sockets: 64 bytes out,
//                                             64 back, served by one thread per connection that
//                                             reads and writes; eight threads on one connection
//                                             share it through a reader thread that wakes the
//                                             caller whose record came back
//   HandOffEcho64/...                         the same shapes with the hand-offs a transport call
//                                             keeps: the server's reader hands each record to a
//                                             pool of eight threads, one of which answers it, and
//                                             the caller is woken by its connection's reader thread
// The echo servers are processes of this program (`--echo plain|hand-off`). Each case
// reports calls_per_s (all threads together); at the end the medians over the repetitions
// are printed with the ratios: a call's time against the raw echo's and the hand-off echo's
// of the same shape, and each shape's calls against one thread's.
// Several runs: --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/net/socket.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/tests/peer/transporttest.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both ends of an echo run this same program and so agree on the size. On a shared connection the
// first 8 bytes hold the slot and the sequence number, 4 bytes each, and the other 56 stay zero.
constexpr std::size_t kRecord = 64;
// Sizes the slots of a shared connection and the fixture's objects. A benchmark thread's index is
// used as its slot, so no registration may ask for more threads than this.
constexpr int kMaxThreads = 8;
constexpr int kPoolThreads = 8;

// TCP may take only part of a record: if send accepts 40 bytes, the next turn offers the remaining
// 24. MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
// that would end the process.
bool SendRecord(int fd, const char* bytes)
{
    std::size_t done = 0;
    while (done < kRecord) {
        const ssize_t n = ::send(fd, bytes + done, kRecord - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// TCP keeps no record boundaries, so the loop reads until exactly 64 bytes are in, never asking
// for bytes of the next record. An end of the connection, even in the middle of a record, gives
// false.
bool ReceiveRecord(int fd, char* bytes)
{
    std::size_t done = 0;
    while (done < kRecord) {
        const ssize_t n = ::recv(fd, bytes + done, kRecord - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// --- The echo servers (`--echo plain|hand-off`) --------------------------------------------

// Records read by the connections' readers, answered by the pool.
class AnswerPool {
public:
    AnswerPool()
    {
        for (int i = 0; i < kPoolThreads; ++i)
            m_threads.emplace_back([this] { Run(); });
    }
    // The flag is set under the lock so that no worker can miss it between testing its condition
    // and going to sleep. Clearing the vector then joins the threads while the mutex, the queue
    // and the condition variable still exist.
    ~AnswerPool()
    {
        {
            std::lock_guard hold(m_lock);
            m_stopping = true;
        }
        m_ready.notify_all();
        m_threads.clear();
    }
    AnswerPool(const AnswerPool&) = delete;
    AnswerPool& operator=(const AnswerPool&) = delete;

    // Holds its own copy of the record, so the reader can receive the next one while this one
    // waits in the queue. The socket and the send lock are only referred to, not owned.
    struct Work {
        int fd;
        std::mutex* sendLock;
        std::array<char, kRecord> record;
    };

    void Submit(const Work& work)
    {
        {
            std::lock_guard hold(m_lock);
            m_queue.push_back(work);
        }
        // Notified after the lock is released, so the woken worker does not run straight into a
        // held mutex. One record needs only one worker.
        m_ready.notify_one();
    }

private:
    // The queue lock covers only taking the work; the send happens outside it, so workers can
    // answer different connections at the same time.
    void Run()
    {
        for (;;) {
            Work work{};
            {
                std::unique_lock hold(m_lock);
                m_ready.wait(hold, [this] { return m_stopping || !m_queue.empty(); });
                // Tested before the queue, so records still waiting when the pool stops are
                // dropped without an answer.
                if (m_stopping)
                    return;
                work = m_queue.front();
                m_queue.pop_front();
            }
            // Two workers can hold records of the same connection. The lock keeps a record sent in
            // several parts from being mixed with another one. It does not keep the order of
            // arrival, which is why callers find their answers by slot.
            std::lock_guard sending(*work.sendLock);
            (void)SendRecord(work.fd, work.record.data());
        }
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Work> m_queue;
    bool m_stopping = false;
    // Declared last, so the threads are also destroyed before the members they use.
    std::vector<std::jthread> m_threads;
};

// Echoes bytes as they come, without looking for records: eight records that arrived together are
// read as 512 bytes and sent back in one go. The same thread reads and writes, so the bytes keep
// their order.
void ServePlain(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            const ssize_t w = ::send(fd, buffer + done, static_cast<std::size_t>(n) - done, MSG_NOSIGNAL);
            if (w <= 0)
                return;
            done += static_cast<std::size_t>(w);
        }
    }
}

// Runs on the connection's reader thread and sends nothing itself. Submit copies the work into the
// queue, so the one Work object can be refilled for each record.
void ServeHandOff(int fd, std::mutex* sendLock, AnswerPool& pool)
{
    AnswerPool::Work work{fd, sendLock, {}};
    while (ReceiveRecord(fd, work.record.data()))
        pool.Submit(work);
}

// Listens on 127.0.0.1, prints "PORT <n>" and serves until standard input closes.
int RunEcho(const std::string& mode)
{
    const bool handOff = mode == "hand-off";
    if (!handOff && mode != "plain")
        return 2;
    UniqueSocket listener;
    if (ListenTcp("127.0.0.1", 0, 16, listener) != 0)
        return 3;
    // Port 0 above lets the system choose a free port, so the parent has to learn it from this
    // line. The flush is needed because the text could otherwise stay in the stdio buffer while
    // the fixture waits for it.
    std::printf("PORT %u\n", unsigned(LocalPort(listener.Get())));
    std::fflush(stdout);

    AnswerPool pool;
    std::list<UniqueSocket> sockets;
    // Lists keep their elements in place as they grow. The readers hold plain pointers to these
    // mutexes, which a growing vector would have to move.
    std::list<std::mutex> sendLocks;
    std::list<std::jthread> readers;
    for (;;) {
        // Waits on standard input (descriptor 0) and the listener together, with no time limit. A
        // closed input may show as POLLHUP rather than POLLIN, so the test below takes any event;
        // read then returns 0 and the loop ends. Bytes that do arrive are thrown away.
        pollfd fds[2] = {{0, POLLIN, 0}, {listener.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents != 0) {
            char c;
            if (::read(0, &c, 1) <= 0)
                break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const int fd = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            sockets.emplace_back(fd);
            (void)SetNoDelay(fd);
            std::mutex* sendLock = &sendLocks.emplace_back();
            if (handOff)
                readers.emplace_back([fd, sendLock, &pool] { ServeHandOff(fd, sendLock, pool); });
            else
                readers.emplace_back([fd] { ServePlain(fd); });
        }
    }
    // Each reader may be blocked in recv. The shutdown makes that call return, so that clearing
    // the readers, which joins them, can finish.
    for (auto& s : sockets)
        ::shutdown(s.Get(), SHUT_RDWR);
    readers.clear();
    return 0;
}

// --- The callers' side of the echoes -------------------------------------------------------

UniqueSocket RawConnect(std::uint16_t port)
{
    UniqueSocket s;
    if (OpenTcpSocket(AF_INET, s) != 0)
        return s;
    const sockaddr_in a = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
    // Gives back an empty socket and not s, which is already open here, so that Connect's test
    // sees the failure.
    if (ConnectWithStop(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a), 5000, nullptr) != 0)
        return UniqueSocket();
    (void)SetNoDelay(s.Get());
    // Blocking from here on: a round trip is one send and one receive.
    const int flags = ::fcntl(s.Get(), F_GETFL);
    (void)::fcntl(s.Get(), F_SETFL, flags & ~O_NONBLOCK);
    return s;
}

// One connection shared by several calling threads: each sends its record (its slot and
// sequence number in the first bytes) under the send lock and waits until the connection's
// reader thread has seen the record come back.
class SharedConnection {
public:
    // The reader starts in the constructor body, when all members it uses have been built.
    explicit SharedConnection(UniqueSocket socket) : m_socket(std::move(socket))
    {
        m_reader = std::jthread([this] { Read(); });
    }
    ~SharedConnection()
    {
        ::shutdown(m_socket.Get(), SHUT_RDWR);   // ends the reader's receive
        // The shutdown has to come first: the reader sits in recv until the connection ends, and
        // this join would wait for it.
        m_reader.join();
    }
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

    // A slot belongs to one calling thread at a time, which has at most one record under way. That
    // is why the sent count needs no lock, while the socket does.
    bool Call(int slot)
    {
        Slot& s = m_slots[static_cast<std::size_t>(slot)];
        // The number tells this answer from the slot's earlier ones: the third call sends 3 and
        // waits until answered holds 3. Only equality is tested, so the count may wrap around.
        const std::uint32_t sequence = ++s.sent;
        char record[kRecord] = {};
        std::memcpy(record, &slot, sizeof slot);
        std::memcpy(record + sizeof slot, &sequence, sizeof sequence);
        {
            // Held for the send only, so other threads can send while this one waits for its
            // answer. Without it, parts of two records could mix in the stream.
            std::lock_guard hold(m_sendLock);
            if (!SendRecord(m_socket.Get(), record))
                return false;
        }
        for (std::uint32_t seen = s.answered.load(); seen != sequence; seen = s.answered.load()) {
            if (m_closed.load())
                return false;
            // Sleeps only while answered still equals the value just read. An answer stored
            // between the load and this line makes the wait return at once, so the wake-up is not
            // lost.
            s.answered.wait(seen);
        }
        return true;
    }

private:
    // The sent count is touched only by the calling thread; answered is written by the reader and
    // so is atomic.
    struct Slot {
        std::uint32_t sent = 0;
        std::atomic<std::uint32_t> answered{0};
    };

    void Read()
    {
        char record[kRecord];
        while (ReceiveRecord(m_socket.Get(), record)) {
            int slot = 0;
            std::uint32_t sequence = 0;
            std::memcpy(&slot, record, sizeof slot);
            std::memcpy(&sequence, record + sizeof slot, sizeof sequence);
            // The slot comes from the wire and is about to index the array, so a value outside 0
            // to 7 ends the reading.
            if (slot < 0 || slot >= kMaxThreads)
                break;
            Slot& s = m_slots[static_cast<std::size_t>(slot)];
            s.answered.store(sequence);
            // One wake-up is enough, since a single thread waits on a slot.
            s.answered.notify_one();
        }
        m_closed.store(true);
        for (Slot& s : m_slots) {
            s.answered.fetch_add(1);   // wakes a waiter, which then sees the closed flag
            s.answered.notify_all();
        }
    }

    UniqueSocket m_socket;
    std::mutex m_sendLock;
    std::array<Slot, kMaxThreads> m_slots;
    std::atomic<bool> m_closed{false};
    std::jthread m_reader;
};

// Starts the peer and both echo servers and makes one object per possible thread, all before any
// timing. Each early return leaves ok false, which the benchmarks and the set-up functions test.
struct Fixture {
    TempDir dir;
    // Stands before the processes and the manager, so it is in place before they are created and
    // is destroyed after them.
    ScopedEnv registry{"QV_REGISTRY_DIR", dir.Path()};
    std::unique_ptr<ChildProcess> peer, plainEcho, handOffEcho;
    ComPtr<qvdc::IQVDCOMManager> manager;
    std::array<ComPtr<ITransportTest>, kMaxThreads> objects;   // one connection each
    std::uint16_t plainPort = 0;
    std::uint16_t handOffPort = 0;
    bool ok = false;

    Fixture()
    {
        void* module = dlopen(MHP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        if (!registerServer || FAILED(registerServer()) || FAILED(WriteTransportTestKeys()) ||
            FAILED(RegisterTransportTestClasses(false)))
            return;
        char self[4096];
        // readlink does not add a terminating zero, so the string below is built from the returned
        // length. The path is needed to start this same program again as an echo server.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return;
        const std::string selfPath(self, static_cast<std::size_t>(n));
        // All three processes are started before the first wait, so their start-up times overlap.
        peer = std::make_unique<ChildProcess>(std::vector<std::string>{QVDC_PEER_PATH}, dir.File("peer.log"));
        plainEcho = std::make_unique<ChildProcess>(std::vector<std::string>{selfPath, "--echo", "plain"},
                                                   dir.File("plain.log"));
        handOffEcho = std::make_unique<ChildProcess>(std::vector<std::string>{selfPath, "--echo", "hand-off"},
                                                     dir.File("handoff.log"));
        const std::string address = peer->WaitForLine("address=", 20000);
        const std::string plain = plainEcho->WaitForLine("PORT ", 10000);
        const std::string handOff = handOffEcho->WaitForLine("PORT ", 10000);
        if (address.empty() || plain.empty() || handOff.empty())
            return;
        plainPort = std::uint16_t(std::stoi(plain));
        handOffPort = std::uint16_t(std::stoi(handOff));
        if (FAILED(qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(),
                                                     reinterpret_cast<void**>(&manager))))
            return;
        CComBSTR text{std::string_view(address)};
        for (auto& object : objects)
            if (FAILED(manager->CreateInstance(text, CLSID_TransportTest, IIDOf<ITransportTest>(), 0,
                                               reinterpret_cast<void**>(&object))))
                return;
        // Set only here, after the last object was made, so ok also means that every entry of
        // objects can be used.
        ok = true;
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// The connections of the raw case that runs: plain sockets, or shared connections with a
// reader thread each.
std::vector<UniqueSocket> g_sockets;
// A raw case fills one of the two vectors and leaves the other empty; Echo64 tells from that which
// kind of call to make. The set-up runs before the threads start and the teardown after they
// finish, so neither vector needs a lock.
std::vector<std::unique_ptr<SharedConnection>> g_shared;

// Stops at the first connection that fails and reports nothing itself. Echo64 then finds its index
// beyond the connections that were made and skips with an error.
void Connect(std::uint16_t port, int connections, bool shared)
{
    for (int i = 0; i < connections; ++i) {
        UniqueSocket s = RawConnect(port);
        if (!s)
            return;
        if (shared)
            g_shared.push_back(std::make_unique<SharedConnection>(std::move(s)));
        else
            g_sockets.push_back(std::move(s));
    }
}

void SetUpRawEcho(const benchmark::State& state)
{
    Fixture& f = TheFixture();
    const int connections = static_cast<int>(state.range(0));
    // Threads that share a connection need its reader to tell their answers apart.
    if (f.ok)
        Connect(f.plainPort, connections, state.threads() > connections);
}

// Uses shared connections even for one thread, because this case is meant to include the wake-up
// by the reader thread. The plain echo does so only when the threads outnumber the connections, as
// with 8 threads on 1.
void SetUpHandOffEcho(const benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (f.ok)
        Connect(f.handOffPort, static_cast<int>(state.range(0)), true);
}

// Clearing the shared connections joins their readers, and the next case starts with both vectors
// empty.
void TearDownRaw(const benchmark::State&)
{
    g_shared.clear();
    g_sockets.clear();
}

// Each thread reports its own iterations over its own time: eight threads with 20,000 calls each
// in one second add up to 160,000.
void ReportRate(benchmark::State& state, Clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Counters of the threads are summed: the calls per second of all threads together.
    state.counters["calls_per_s"] = seconds > 0 ? double(state.iterations()) / seconds : 0;
}

void TransportCall64(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("the peer did not start");
        return;
    }
    // The range is the number of connections. With 1, every thread index gives object 0; with 8,
    // threads 0 to 7 each get an object of their own.
    ITransportTest* object = f.objects[static_cast<std::size_t>(state.thread_index() % state.range(0))];
    std::array<BYTE, kRecord> data{};
    const auto start = Clock::now();
    for (auto _ : state) {
        LONG cb = 0;
        BYTE* out = nullptr;
        // Checks the result code and the reply's length, not whether the bytes were really
        // reversed, so no comparison adds to the measured time.
        if (FAILED(object->Reverse(LONG(data.size()), data.data(), &cb, &out)) || cb != LONG(kRecord)) {
            state.SkipWithError("the call failed");
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            break;
        }
        // The reply buffer is allocated for the caller, and one arrives per call, so it has to be
        // freed inside the loop.
        CoTaskMemFree(out);
    }
    ReportRate(state, start);
}

// Serves both the raw and the hand-off echo. The set-up function of the registration decides which
// server the connections lead to.
void Echo64(benchmark::State& state)
{
    const auto connection = static_cast<std::size_t>(state.thread_index() % state.range(0));
    if (connection >= g_sockets.size() + g_shared.size()) {
        state.SkipWithError("no raw connection");
        return;
    }
    SharedConnection* shared = g_shared.empty() ? nullptr : g_shared[connection].get();
    // Without shared connections each thread has a socket of its own, so it can send and receive
    // directly with no lock or slot.
    const int fd = shared ? -1 : g_sockets[connection].Get();
    char record[kRecord] = {};
    const auto start = Clock::now();
    for (auto _ : state) {
        const bool ok = shared ? shared->Call(state.thread_index())
                               : SendRecord(fd, record) && ReceiveRecord(fd, record);
        if (!ok) {
            state.SkipWithError("the raw connection failed");
            break;
        }
    }
    ReportRate(state, start);
}

void Shapes(benchmark::internal::Benchmark* b)
{
    // Elapsed time is used because a caller mostly waits for another process, and its own CPU time
    // would leave that out. The argument's name becomes part of the benchmark's name, where
    // RateReporter looks for "connections:8".
    b->ArgName("connections")->MinTime(1.0)->UseRealTime();
}

// Each shape its own registration, so no pointless pairing (eight connections, one thread).
BENCHMARK(TransportCall64)->Apply(Shapes)->Arg(1)->Threads(1);
BENCHMARK(TransportCall64)->Apply(Shapes)->Arg(1)->Threads(8);
BENCHMARK(TransportCall64)->Apply(Shapes)->Arg(8)->Threads(8);
// The name given here is the key under which the rates are kept and which PrintRatios asks for, so
// it has to be changed in both places.
BENCHMARK(Echo64)->Name("RawEcho64")->Apply(Shapes)->Setup(SetUpRawEcho)->Teardown(TearDownRaw)->Arg(1)->Threads(1);
BENCHMARK(Echo64)->Name("RawEcho64")->Apply(Shapes)->Setup(SetUpRawEcho)->Teardown(TearDownRaw)->Arg(1)->Threads(8);
BENCHMARK(Echo64)->Name("RawEcho64")->Apply(Shapes)->Setup(SetUpRawEcho)->Teardown(TearDownRaw)->Arg(8)->Threads(8);
// Differs from the raw cases only in its name and set-up function; the measured loop is the same.
BENCHMARK(Echo64)->Name("HandOffEcho64")->Apply(Shapes)->Setup(SetUpHandOffEcho)->Teardown(TearDownRaw)->Arg(1)->Threads(1);
BENCHMARK(Echo64)->Name("HandOffEcho64")->Apply(Shapes)->Setup(SetUpHandOffEcho)->Teardown(TearDownRaw)->Arg(1)->Threads(8);
BENCHMARK(Echo64)->Name("HandOffEcho64")->Apply(Shapes)->Setup(SetUpHandOffEcho)->Teardown(TearDownRaw)->Arg(8)->Threads(8);

// Keeps calls_per_s of every run (not of the aggregates) by benchmark and shape.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // May be called many times and in any order of cases, since each rate is filed under its own
    // benchmark and shape. The base class still prints all runs, including those skipped here.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With repetitions the library also delivers aggregates such as mean and median.
            // Taking them in would count the same measurements twice.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto rate = run.counters.find("calls_per_s");
            if (rate == run.counters.end())
                continue;
            // Only 1 and 8 connections are told apart, so another count would be filed under 1.
            // Eight threads on one connection give the shape "1/8".
            const int connections = run.benchmark_name().find("connections:8") != std::string::npos ? 8 : 1;
            const std::string shape = std::to_string(connections) + "/" + std::to_string(run.threads);
            rates[run.run_name.function_name][shape].push_back(rate->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Returns 0 when nothing was measured, for example when a filter left the case out. The
    // callers treat 0 as missing.
    double Median(const std::string& benchmark, const std::string& shape) const
    {
        const auto b = rates.find(benchmark);
        if (b == rates.end())
            return 0;
        const auto s = b->second.find(shape);
        if (s == b->second.end() || s->second.empty())
            return 0;
        std::vector<double> values = s->second;
        std::sort(values.begin(), values.end());
        // Five runs give the third smallest value. For an even count it is the upper of the two
        // middle ones, so four runs also give the third, with no averaging.
        return values[values.size() / 2];
    }

    std::size_t Runs(const std::string& benchmark, const std::string& shape) const
    {
        const auto b = rates.find(benchmark);
        return b == rates.end() || b->second.count(shape) == 0 ? 0 : b->second.at(shape).size();
    }

    std::map<std::string, std::map<std::string, std::vector<double>>> rates;
};

// Runs after all benchmarks and works only from the collected rates. The shape keys must match the
// "connections/threads" text that ReportRuns builds.
void PrintRatios(const RateReporter& reporter)
{
    const char* const kShapes[3] = {"1/1", "1/8", "8/8"};
    const char* const kShapeNames[3] = {"1 connection, 1 thread  ", "1 connection, 8 threads ", "8 connections, 8 threads"};
    // Every comparison needs the one-thread transport rate, so without it nothing is printed.
    if (reporter.Median("TransportCall64", "1/1") <= 0)
        return;
    std::printf("64-byte calls, calls per second of all threads (median of %zu runs):\n",
                reporter.Runs("TransportCall64", "1/1"));
    std::printf("  shape                     transport   raw echo  hand-off echo   call time x raw   x hand-off\n");
    for (int i = 0; i < 3; ++i) {
        // The last two columns divide the echo's rate by the transport's, which gives the ratio of
        // their call times: 30,000 echoes against 20,000 calls per second print 1.50x. A case that
        // was not measured shows as 0.
        const double transport = reporter.Median("TransportCall64", kShapes[i]);
        const double raw = reporter.Median("RawEcho64", kShapes[i]);
        const double handOff = reporter.Median("HandOffEcho64", kShapes[i]);
        std::printf("  %s %10.0f %10.0f %14.0f %16.2fx %11.2fx\n", kShapeNames[i], transport, raw, handOff,
                    transport > 0 ? raw / transport : 0, transport > 0 ? handOff / transport : 0);
    }
    // A ratio is printed only when this run measured both of its sides.
    auto ratio = [&](const char* a, const char* shapeA, const char* b, const char* shapeB) {
        const double x = reporter.Median(a, shapeA);
        const double y = reporter.Median(b, shapeB);
        return x > 0 && y > 0 ? x / y : 0.0;
    };
    // The echo stands first because rates are the inverse of times. At 30,000 against 20,000 per
    // second the result is exactly 1.5, which still counts as met.
    const double timeRatio = ratio("RawEcho64", "1/1", "TransportCall64", "1/1");
    if (timeRatio > 0)
        std::printf("  one thread: a call takes %.2fx the raw echo's round trip (target at most 1.5x) -> %s\n", timeRatio,
                    timeRatio <= 1.5 ? "met" : "NOT met");
    // Compares total rates: 80,000 calls per second with eight threads against 20,000 with one is
    // 4.00x and meets the target.
    const double eightConnections = ratio("TransportCall64", "8/8", "TransportCall64", "1/1");
    if (eightConnections > 0)
        std::printf("  eight threads: %.2fx one thread's calls on one connection, %.2fx on eight connections (target "
                    "at least 4x) -> %s\n",
                    ratio("TransportCall64", "1/8", "TransportCall64", "1/1"), eightConnections,
                    eightConnections >= 4.0 ? "met" : "NOT met");
    // Shows how far plain sockets gain from eight threads on the same machine, as a measure for
    // the transport's own gain.
    if (ratio("RawEcho64", "8/8", "RawEcho64", "1/1") > 0 && ratio("HandOffEcho64", "8/8", "HandOffEcho64", "1/1") > 0)
        std::printf("  raw echo, eight threads: %.2fx one thread's round trips on one connection, %.2fx on eight; "
                    "hand-off echo: %.2fx, %.2fx\n",
                    ratio("RawEcho64", "1/8", "RawEcho64", "1/1"), ratio("RawEcho64", "8/8", "RawEcho64", "1/1"),
                    ratio("HandOffEcho64", "1/8", "HandOffEcho64", "1/1"),
                    ratio("HandOffEcho64", "8/8", "HandOffEcho64", "1/1"));
}

}  // namespace

int main(int argc, char** argv)
{
    // Handled before the benchmark library sees the arguments, since it would report --echo as
    // unrecognized. The fixture starts its two echo servers through this branch, and they run no
    // benchmarks.
    if (argc == 3 && std::string(argv[1]) == "--echo")
        return RunEcho(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printed after the library has shut down, so the ratios come below its own output.
    PrintRatios(reporter);
    // The objects are let go before the manager that created them, and both while the peer is
    // still running, since the fixture's processes last until the static objects are destroyed.
    for (auto& object : TheFixture().objects)
        object = nullptr;
    TheFixture().manager = nullptr;
    return 0;
}
