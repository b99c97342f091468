#include "platform/net/httpclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/errortext.h"
#include "platform/base/hresult.h"
#include "platform/net/tests/netpeers.h"
#include "platform/sync/event.h"
#include "testsupport/scopedenv.h"
#include "tools/httpcam/httpcam.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "Pa55:w\xc3\xb6rd";

class HttpClientTest : public ::testing::Test {
protected:
    HttpRequest Get(std::string_view target)
    {
        HttpRequest request;
        request.url = m_camera.Url(target);
        return request;
    }
    void SetKnobs(HttpCamBehaviour behaviour)
    {
        HttpCamResponder::Knobs knobs;
        knobs.behaviour = behaviour;
        m_camera.SetKnobs(knobs);
    }

    HttpCamResponder m_camera;
    HttpClient m_client;
};

std::string Pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

}   // namespace

TEST_F(HttpClientTest, AnswersTheChallengeOnceWithTheOfferedScheme)
{
    const struct { HttpCamAuth demanded; const char* used; } cases[] = {
        {HttpCamAuth::Basic, "basic"},
        {HttpCamAuth::Digest, "digest"},
        {HttpCamAuth::BasicOrDigest, "digest"},   // the stronger one when both are offered
    };
    m_camera.Answer("/axis-cgi/com/ptz.cgi", HttpCamReply::Text("pan=12.5\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        m_camera.SetAuth(c.demanded, kUser, kPassword);
        m_camera.ClearRequests();
        HttpRequest request = Get("/axis-cgi/com/ptz.cgi?query=position");
        request.user = kUser;
        request.password = kPassword;
        const HttpResponse response = m_client.Perform(request);
        EXPECT_EQ(response.error, ERROR_SUCCESS) << response.errorText;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.statusText, "OK");
        EXPECT_EQ(response.body, "pan=12.5\r\n");
        EXPECT_TRUE(response.Succeeded());
        // Only the final answer's headers are kept, not the challenge's.
        EXPECT_EQ(response.FindHeader("www-authenticate"), nullptr);
        ASSERT_NE(response.FindHeader("content-type"), nullptr);
        EXPECT_EQ(*response.FindHeader("content-type"), "text/plain");

        const auto requests = m_camera.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].HasHeader("Authorization")) << "credentials before the challenge";
        EXPECT_FALSE(requests[0].authorized);
        EXPECT_EQ(requests[1].authScheme, c.used);
        EXPECT_TRUE(requests[1].authorized);
        EXPECT_EQ(requests[1].target, "/axis-cgi/com/ptz.cgi?query=position");
    }
}

TEST_F(HttpClientTest, PostCarriesBodyAndContentTypeThroughDigest)
{
    m_camera.SetAuth(HttpCamAuth::Digest, kUser, kPassword);
    m_camera.Answer("/onvif/ptz_service", HttpCamReply::Text("<Envelope/>", 200, "application/soap+xml"));
    // Longer than libcurl's threshold for "Expect: 100-continue".
    const std::string body = "<s:Envelope>" + Pattern(4000) + "</s:Envelope>";
    HttpRequest request = Get("/onvif/ptz_service");
    request.method = "POST";
    request.headers = "Content-Type: application/soap+xml; charset=utf-8; action=\"urn:x/ContinuousMove\"";
    request.body = body;
    request.user = kUser;
    request.password = kPassword;
    const HttpResponse response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_SUCCESS) << response.errorText;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<Envelope/>");

    const auto requests = m_camera.Requests();
    ASSERT_FALSE(requests.empty());
    const HttpCamRequest& last = requests.back();
    EXPECT_TRUE(last.authorized);
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.body, body);
    EXPECT_EQ(last.Header("Content-Type"), "application/soap+xml; charset=utf-8; action=\"urn:x/ContinuousMove\"");
    EXPECT_FALSE(last.HasHeader("Expect"));
}

TEST_F(HttpClientTest, RefusedCredentialsAreRetriedOnlyOnce)
{
    m_camera.SetAuth(HttpCamAuth::BasicOrDigest, kUser, kPassword);
    m_camera.Answer("/x", HttpCamReply::Text("x"));

    HttpRequest request = Get("/x");
    request.user = kUser;
    request.password = "wrong";
    HttpResponse response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_SUCCESS);
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.statusText, "Unauthorized");
    EXPECT_FALSE(response.Succeeded());
    EXPECT_EQ(m_camera.RequestCount(), 2u);

    // Without credentials there is nothing to answer the challenge with.
    m_camera.ClearRequests();
    response = m_client.Perform(Get("/x"));
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(m_camera.RequestCount(), 1u);
}

TEST_F(HttpClientTest, ErrorStatusKeepsCodeTextAndBody)
{
    const struct { int status; const char* reason; const char* expected; } cases[] = {
        {404, "", "Not Found"},
        {500, "", "Internal Server Error"},
        {503, "Camera Busy Now", "Camera Busy Now"},
        {302, "", "Found"},   // not followed without a Location
    };
    for (const auto& c : cases) {
        HttpCamReply reply = HttpCamReply::Text("detail " + std::to_string(c.status), c.status);
        reply.reason = c.reason;
        const std::string target = "/status/" + std::to_string(c.status);
        m_camera.Answer(target, reply);
        const HttpResponse response = m_client.Perform(Get(target));
        EXPECT_EQ(response.error, ERROR_SUCCESS) << response.errorText;
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.statusText, c.expected);
        EXPECT_EQ(response.body, "detail " + std::to_string(c.status));
        EXPECT_FALSE(response.Succeeded());
    }
}

TEST_F(HttpClientTest, BodyIsCutAtTheCap)
{
    const std::string big = Pattern(100 * 1024);
    m_camera.Answer("/big", HttpCamReply::Text(big));
    m_camera.Answer("/exact", HttpCamReply::Text(big.substr(0, kDefaultHttpMaxBody)));

    HttpResponse response = m_client.Perform(Get("/big"));
    EXPECT_EQ(response.error, ERROR_SUCCESS) << response.errorText;
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.truncated);
    ASSERT_EQ(response.body.size(), kDefaultHttpMaxBody);
    EXPECT_EQ(response.body, big.substr(0, kDefaultHttpMaxBody));

    response = m_client.Perform(Get("/exact"));
    EXPECT_FALSE(response.truncated);
    EXPECT_EQ(response.body.size(), kDefaultHttpMaxBody);

    // A small cap, as for an answer nobody reads, also through a challenge whose own
    // body is longer than the cap.
    m_camera.SetAuth(HttpCamAuth::Digest, kUser, kPassword);
    HttpRequest request = Get("/big");
    request.maxBodyBytes = 4;
    request.user = kUser;
    request.password = kPassword;
    response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_SUCCESS) << response.errorText;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "abcd");
    EXPECT_TRUE(response.truncated);
}

TEST_F(HttpClientTest, StopEndsAHangingRequestPromptly)
{
    SetKnobs(HttpCamBehaviour::Silent);
    Event stop(true, false);
    std::atomic<SteadyClock::rep> stoppedAt{0};
    std::jthread stopper([&] {
        if (m_camera.WaitForRequests(1, 10'000)) {
            stoppedAt = SteadyClock::now().time_since_epoch().count();
            stop.Set();
        }
    });
    HttpRequest request = Get("/hang");
    request.receiveTimeoutMs = 60'000;
    request.stop = &stop;
    const HttpResponse response = m_client.Perform(request);
    const auto returnedAt = SteadyClock::now();
    stopper.join();
    ASSERT_NE(stoppedAt.load(), 0) << "the request never reached the camera";
    EXPECT_EQ(response.error, ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_LT(returnedAt - SteadyClock::time_point(SteadyClock::duration(stoppedAt.load())),
              std::chrono::seconds(1));
    EXPECT_TRUE(stop.IsSet());

    // Stopped before it starts: nothing goes out.
    m_camera.ClearRequests();
    EXPECT_EQ(m_client.Perform(request).error, ERROR_INTERNET_OPERATION_CANCELLED);

    // The client is usable again once the stop is over.
    stop.Reset();
    SetKnobs(HttpCamBehaviour::Answer);
    m_camera.Answer("/after", HttpCamReply::Text("fine"));
    const HttpResponse after = m_client.Perform(Get("/after"));
    EXPECT_EQ(after.error, ERROR_SUCCESS) << after.errorText;
    EXPECT_EQ(after.body, "fine");
}

TEST_F(HttpClientTest, ConnectFailuresAndTimeOutsAreDistinct)
{
    RefusingPort refusing;
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x";
    HttpResponse response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_INTERNET_CANNOT_CONNECT) << response.errorText;
    EXPECT_EQ(response.status, 0);

    UnansweredPort unanswered;
    request.url = "http://127.0.0.1:" + std::to_string(unanswered.Port()) + "/x";
    request.connectTimeoutMs = 300;
    auto start = SteadyClock::now();
    response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_INTERNET_TIMEOUT) << response.errorText;
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(250));

    // Connected, but the camera says nothing.
    SetKnobs(HttpCamBehaviour::Silent);
    request = Get("/x");
    request.receiveTimeoutMs = 300;
    start = SteadyClock::now();
    response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_INTERNET_TIMEOUT) << response.errorText;
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(250));
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(3));
}

TEST_F(HttpClientTest, ReceiveTimeOutBoundsSilenceNotTheWholeAnswer)
{
    HttpCamResponder::Knobs knobs;
    knobs.trickleBytes = 200;
    knobs.trickleGapMs = 120;   // about 0.7 s in all, never 0.4 s without a byte
    m_camera.SetKnobs(knobs);
    const std::string body = Pattern(1000);
    m_camera.Answer("/slow", HttpCamReply::Text(body));
    HttpRequest request = Get("/slow");
    request.receiveTimeoutMs = 400;
    const HttpResponse response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_SUCCESS) << response.errorText;
    EXPECT_EQ(response.body, body);
}

TEST_F(HttpClientTest, BrokenAnswersAreErrors)
{
    const struct { HttpCamBehaviour behaviour; DWORD error; } cases[] = {
        {HttpCamBehaviour::Garbage, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {HttpCamBehaviour::Drop, ERROR_INTERNET_CONNECTION_ABORTED},
        {HttpCamBehaviour::CutBody, ERROR_INTERNET_CONNECTION_ABORTED},
    };
    m_camera.Answer("/x", HttpCamReply::Text(Pattern(500)));
    for (const auto& c : cases) {
        SetKnobs(c.behaviour);
        const HttpResponse response = m_client.Perform(Get("/x"));
        EXPECT_EQ(response.error, c.error) << static_cast<int>(c.behaviour) << ": " << response.errorText;
        EXPECT_FALSE(response.Succeeded());
        EXPECT_FALSE(response.errorText.empty());
        EXPECT_FALSE(SystemErrorTextUtf8(response.error).empty());
    }
}

TEST_F(HttpClientTest, CredentialsNeverReachErrorTexts)
{
    const std::string secret = "TopSecret99";
    RefusingPort refusing;
    HttpRequest request;
    request.url = "http://admin:" + secret + "@127.0.0.1:" + std::to_string(refusing.Port()) +
                  "/cgi-bin/encoder?User=admin&PWD=" + secret + "&MOVE=UP";
    request.user = "admin";
    request.password = secret;
    HttpResponse response = m_client.Perform(request);
    ASSERT_NE(response.error, ERROR_SUCCESS);
    EXPECT_EQ(response.errorText.find(secret), std::string::npos) << response.errorText;
    EXPECT_NE(response.errorText.find("/cgi-bin/encoder"), std::string::npos) << response.errorText;

    SetKnobs(HttpCamBehaviour::Silent);
    request.url = m_camera.Url("/cgi-bin/encoder?User=admin&PWD=" + secret);
    request.receiveTimeoutMs = 100;
    response = m_client.Perform(request);
    EXPECT_EQ(response.error, ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(response.errorText.find(secret), std::string::npos) << response.errorText;
}

TEST_F(HttpClientTest, SendsUserAgentAndExtraHeadersOnOneConnection)
{
    m_camera.AnswerPrefix("/", HttpCamReply::Text("ok"));
    HttpRequest request = Get("/control/PositioningControl-1");
    request.method = "post";
    request.headers = "soapaction: \"urn:schemas-pelco-com:service:PositioningControl:1#SetVelocity\"\r\n"
                      "Content-Type: text/xml; charset=utf-8\r\n"
                      "no colon here\r\n"
                      "Authorization: Basic YWRtaW46cHc=\r\n";
    request.body = "<s:Envelope/>";
    EXPECT_EQ(m_client.Perform(request).status, 200);
    EXPECT_EQ(m_client.Perform(Get("/second")).status, 200);

    const auto requests = m_camera.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("User-Agent"), "QVVeyraSrv");
    EXPECT_EQ(requests[0].Header("SOAPAction"), "\"urn:schemas-pelco-com:service:PositioningControl:1#SetVelocity\"");
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic YWRtaW46cHc=");
    for (const auto& [name, value] : requests[0].headers)
        EXPECT_EQ(name.find(' '), std::string::npos) << "a malformed line went out: " << name;
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_TRUE(requests[1].body.empty());
    EXPECT_EQ(m_camera.Connections(), 1) << "the connection is not kept between requests";
}

TEST_F(HttpClientTest, UrlsAreSentEscapedWhereTheyMustBe)
{
    m_camera.AnswerPrefix("/", HttpCamReply::Text("ok"));
    HttpRequest request = Get("/cgi-bin/cgiStream?video=2&xml=<CMD>00080101<TEXT>0xA0:0x01</TEXT></CMD>");
    EXPECT_EQ(m_client.Perform(request).status, 200);
    request = Get("/a b?name=Gate 2");
    EXPECT_EQ(m_client.Perform(request).status, 200);
    const auto requests = m_camera.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/cgi-bin/cgiStream?video=2&xml=<CMD>00080101<TEXT>0xA0:0x01</TEXT></CMD>");
    EXPECT_EQ(requests[1].target, "/a%20b?name=Gate%202");
}

TEST_F(HttpClientTest, BadUrlsAndMethodsFailBeforeAnyTraffic)
{
    const struct { const char* method; std::string url; DWORD error; } cases[] = {
        {"GET", "ftp://127.0.0.1/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"GET", "file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"GET", "http://", ERROR_INTERNET_INVALID_URL},
        {"GET", "", ERROR_INTERNET_INVALID_URL},
        {"GET", "http://127.0.0.1:99999/", ERROR_INTERNET_INVALID_URL},
        {"GET /x HTTP/1.1\r\nHost: y\r\n\r\nGET", m_camera.Url("/"), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = c.url;
        const HttpResponse response = m_client.Perform(request);
        EXPECT_EQ(response.error, c.error) << c.url;
        EXPECT_FALSE(SystemErrorTextUtf8(response.error).empty());
    }
    EXPECT_EQ(m_camera.RequestCount(), 0u);
}

TEST_F(HttpClientTest, RedirectsAreFollowedUnlessTurnedOff)
{
    HttpCamReply moved = HttpCamReply::Text("moved", 302);
    moved.headers.emplace_back("Location", "/new");
    m_camera.Answer("/old", moved);
    m_camera.Answer("/new", HttpCamReply::Text("here"));

    HttpResponse response = m_client.Perform(Get("/old"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "here");

    HttpRequest request = Get("/old");
    request.followRedirects = false;
    response = m_client.Perform(request);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body, "moved");
}

TEST(HttpClientProxy, LoopbackBypassesTheEnvironmentsProxy)
{
    // A proxy on a refusing loopback port: a request sent through it would fail.
    RefusingPort proxy;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    ScopedEnv httpProxy("http_proxy", proxyUrl);
    ScopedEnv noProxy("no_proxy", std::string("example.invalid"));
    HttpCamResponder camera;
    camera.Answer("/x", HttpCamReply::Text("direct"));
    HttpClient client;
    HttpRequest request;
    request.url = camera.Url("/x");
    const HttpResponse response = client.Perform(request);
    EXPECT_EQ(response.error, ERROR_SUCCESS) << response.errorText;
    EXPECT_EQ(response.body, "direct");
}
