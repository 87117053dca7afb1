// The HTTP client against a server that the test starts on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/HttpClient.h"
#include "tests/platform/loopback_http_server.h"

namespace {

using Response = TLoopbackHttpServer::Response;

std::string ErrorOf(THttpClient& client, const std::string& url) {
    try {
        client.Get(url);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// The request line carries the address exactly as built: nothing is re-encoded, no dot
// segment is removed, and the caller's two headers go out unchanged.
TEST(HttpClient, SendsTheAddressAsBuiltWithTheCallersHeaders) {
    TLoopbackHttpServer server([](const std::string&) { return Response{200, "OK", "body", {}}; });
    THttpClient client;
    client.SetAccept("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    client.SetUserAgent("Mozilla/3.0 (compatible; Indy Library)");
    const std::string target =
        "/a/../b/./c.cgi?Pass=k7q2m9xa&Main=a+b%26c%0A%82%A0*@._-$!'()&soft=Tamberlo+1.01";
    EXPECT_EQ(client.Get(server.Base() + target), "body");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0];
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET " + target + " HTTP/1.1");
    EXPECT_NE(head.find("\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;"
                        "q=0.8\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"),
              std::string::npos)
        << head;
    EXPECT_EQ(head.find("Authorization"), std::string::npos);
}

TEST(HttpClient, BodyComesBackAsItCame) {
    for (const std::string& body :
         std::vector<std::string>{"Successful!", "Successful!\r\n", "", std::string("a\0b", 3)}) {
        TLoopbackHttpServer server([&](const std::string&) {
            return Response{200, "OK", body, {}};
        });
        THttpClient client;
        EXPECT_EQ(client.Get(server.Base() + "/"), body);
    }
}

TEST(HttpClient, ErrorsAreRaisedWithTheirCause) {
    TLoopbackHttpServer server([](const std::string& head) {
        if (head.find("/missing") != std::string::npos) return Response{404, "Not Found", "no", {}};
        if (head.find("/broken") != std::string::npos)
            return Response{500, "Internal Server Error", "", {}};
        if (head.find("/moved") != std::string::npos)
            return Response{302, "Found", "moved", {"Location: http://127.0.0.1:1/elsewhere"}};
        return Response{200, "OK", std::string(2 << 20, 'x'), {}};
    });
    THttpClient client;
    EXPECT_NE(ErrorOf(client, server.Base() + "/missing").find("404 Not Found"), std::string::npos);
    EXPECT_NE(ErrorOf(client, server.Base() + "/broken").find("500"), std::string::npos);
    EXPECT_NE(ErrorOf(client, server.Base() + "/huge").find("大きすぎ"), std::string::npos);
    // A redirection is not followed: its body is the reply.
    EXPECT_EQ(client.Get(server.Base() + "/moved"), "moved");

    const std::string refused =
        "http://127.0.0.1:" + std::to_string(TLoopbackHttpServer::ClosedPort()) + "/";
    EXPECT_NE(ErrorOf(client, refused).find("通信できませんでした"), std::string::npos);
    EXPECT_NE(ErrorOf(client, "ftp://127.0.0.1/x").find("通信できませんでした"), std::string::npos);
    EXPECT_NE(ErrorOf(client, "not a url").find("通信できませんでした"), std::string::npos);
    // The client is still usable after errors.
    EXPECT_EQ(client.Get(server.Base() + "/moved"), "moved");
}

// Cookies that a reply sets go out with the client's later requests, and only with them.
TEST(HttpClient, CookiesLiveAsLongAsTheClient) {
    TLoopbackHttpServer server([](const std::string&) {
        return Response{200, "OK", "ok", {"Set-Cookie: visit=42; Path=/"}};
    });
    {
        THttpClient client;
        client.Get(server.Base() + "/first");
        client.Get(server.Base() + "/second");
    }
    THttpClient fresh;
    fresh.Get(server.Base() + "/third");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    EXPECT_NE(requests[1].find("\r\nCookie: visit=42\r\n"), std::string::npos) << requests[1];
    EXPECT_EQ(requests[2].find("Cookie:"), std::string::npos);
}

// A service that takes the connection but never answers ends in a time-out error, not a hang.
TEST(HttpClient, SilentServiceTimesOut) {
    // Listening without ever accepting: the system completes the connection, nothing answers.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(s, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);

    THttpClient client;
    client.SetTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const std::string error =
        ErrorOf(client, "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(error.find("応答がありません"), std::string::npos) << error;
    close(s);
}

// A termination ends a request that a slow service holds, instead of waiting for its reply
// or the time-out, and fails later ones before they go out, until requests are let run again.
TEST(HttpClient, AbortAllEndsARequestInFlightAndRefusesLaterOnes) {
    std::atomic<bool> release{false};
    TLoopbackHttpServer server([&](const std::string&) {
        // Answers only when the test lets it, or after 25 s at the latest.
        for (int i = 0; i < 2500 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Response{200, "OK", "Successful!", {}};
    });
    THttpClient client;
    client.SetTimeouts(std::chrono::milliseconds(20000), std::chrono::milliseconds(20000));
    std::thread terminator([&] {
        for (int i = 0; i < 2000 && server.Requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        THttpClient::AbortAll();
    });
    const std::string inFlight = ErrorOf(client, server.Base() + "/a");
    terminator.join();
    const std::string later = ErrorOf(client, server.Base() + "/b");
    THttpClient::AbortAll(false);
    release = true;

    EXPECT_NE(inFlight.find("中止"), std::string::npos) << inFlight;
    EXPECT_NE(later.find("中止"), std::string::npos) << later;
    EXPECT_EQ(server.Requests().size(), 1u);  // the later one never went out
    EXPECT_EQ(client.Get(server.Base() + "/c"), "Successful!");
}

// A proxy named in the environment is not used: the request goes straight to the host.
TEST(HttpClient, IgnoresProxySettingsOfTheEnvironment) {
    TLoopbackHttpServer server([](const std::string&) {
        return Response{200, "OK", "direct", {}};
    });
    const std::string dead =
        "http://127.0.0.1:" + std::to_string(TLoopbackHttpServer::ClosedPort());
    setenv("http_proxy", dead.c_str(), 1);
    setenv("HTTP_PROXY", dead.c_str(), 1);
    THttpClient client;
    std::string body;
    EXPECT_NO_THROW(body = client.Get(server.Base() + "/"));
    EXPECT_EQ(body, "direct");
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
}

}  // namespace
