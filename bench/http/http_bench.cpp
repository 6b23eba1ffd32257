// One weekly-metadata fetch's HTTP part (the client made, a GET of a small JSON reply read whole)
// against the scripted server on 127.0.0.1, beside a plain TCP connect and close to the same port,
// each waited for until the server has closed its side. The fetch needs the plain-http client of
// the builds with tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "http/clients.hpp"
#include "http/testing.hpp"
#include "support/local_http_server.hpp"

namespace {

using namespace corvane;

#if CORVANE_TEST_SEAMS
void BM_WeeklyClientGet(benchmark::State& state) {
    test::LocalHttpServer server;
    server.answer(test::ok_answer(R"({"data":{"weekId":2901}})"));
    const std::string url = server.url("/thetower/api/get-free-gift/");
    for (auto _ : state) {
        auto client = http::testing::client_for_test(http::weekly_metadata_client_settings(), true);
        auto reply = client->get(url, 65537);
        if (!reply || reply->status != 200)
            state.SkipWithError("the fetch failed");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_WeeklyClientGet)->Unit(benchmark::kMicrosecond);
#endif

void BM_PlainConnectAndClose(benchmark::State& state) {
    test::LocalHttpServer server;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    std::size_t served = 0;
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            state.SkipWithError("connect failed");
        ::close(fd);
        // Until the server is done with it, as a fetch waits for its answer.
        if (!server.wait_for_served(++served))
            state.SkipWithError("the server did not close");
    }
}
BENCHMARK(BM_PlainConnectAndClose)->Unit(benchmark::kMicrosecond);

}  // namespace
