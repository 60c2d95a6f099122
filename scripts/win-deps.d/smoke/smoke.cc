// One check per library of the prefix, as the project uses it.
#include <curl/curl.h>
#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <sqlite3.h>
#include <tinyxml2.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes each byte as two lowercase hex digits, so `size` bytes give 2 × `size` characters; an MD5
// digest of 16 bytes gives 32.
std::string Hex(const unsigned char* data, unsigned int size) {
  std::string out;
  char byte[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
  }
  return out;
}

// MD5 comes from the provider OpenSSL loads by default. DES-CBC is fetched only after the legacy
// provider is loaded, so a non-null cipher shows that the legacy module is found at run time. The
// TLS client context then checks that libssl links and starts.
TEST(WinDeps, OpenSslDigestsAndLoadsLegacyProvider) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, md, &size, EVP_md5(), nullptr), 1);
  EXPECT_EQ(Hex(md, size), "900150983cd24fb0d6963f7d28e17f72");

  // A null result means the legacy module could not be found. The provider is unloaded only after
  // the fetched cipher has been freed.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  ASSERT_NE(legacy, nullptr);
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  EXPECT_NE(des, nullptr);
  EVP_CIPHER_free(des);
  OSSL_PROVIDER_unload(legacy);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  EXPECT_NE(ctx, nullptr);
  SSL_CTX_free(ctx);
}

// This is the libcurl write callback. It appends `size` × `count` bytes to the std::string handed
// in as CURLOPT_WRITEDATA, and returns that same count, which is what lets curl go on with the
// transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl with OpenSSL as its TLS backend, fetching from cpp-httplib's
// server over the loopback: Winsock on both sides.
TEST(WinDeps, CurlOverOpenSslFetchesFromHttplibServer) {
  // The version record shows how libcurl was built: its TLS text must start with OpenSSL 3, SSL
  // must be enabled and zlib must be absent.
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_THAT(info->ssl_version, StartsWith("OpenSSL/3"));
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
  EXPECT_FALSE(info->features & CURL_VERSION_LIBZ);

  httplib::Server server;
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  // Picks a free port on the loopback address and returns it; a failed bind gives a value that is
  // not positive, and the test stops before any thread starts.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // The socket listens once bound: a request made before the thread accepts
  // waits in the backlog.
  std::thread listener([&] { server.listen_after_bind(); });

  std::string body;
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ping";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  EXPECT_EQ(body, "pong");

  // A second fetch from the same server through httplib's own client, so the client side of
  // cpp-httplib is checked as well as its server.
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Get("/ping");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "pong");

  // stop makes listen_after_bind return, which is what lets join finish; curl_global_cleanup pairs
  // the curl_global_init at the start.
  server.stop();
  listener.join();
  curl_global_cleanup();
}

// An empty indentation makes the writer give compact output, which is why the expected text has no
// spaces or line breaks.
TEST(WinDeps, JsonCppReadsAndWrites) {
  Json::Value root;
  Json::Reader reader;
  ASSERT_TRUE(reader.parse(R"({"code":0,"items":[1,"two"]})", root));
  EXPECT_EQ(root["items"][1].asString(), "two");
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  EXPECT_EQ(Json::writeString(builder, root["items"]), R"([1,"two"])");
}

TEST(WinDeps, TinyXml2ParsesAttributes) {
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse("<reply code=\"7\"><text>ok</text></reply>"), tinyxml2::XML_SUCCESS);
  EXPECT_EQ(doc.FirstChildElement("reply")->IntAttribute("code"), 7);
  EXPECT_STREQ(doc.FirstChildElement("reply")->FirstChildElement("text")->GetText(), "ok");
}

// logtostderr is set after initialisation but before the first LOG, so the warning goes to stderr,
// where gtest captures it; the shutdown pairs the init.
TEST(WinDeps, GlogLogsToStderr) {
  google::InitGoogleLogging("win_deps_smoke");
  FLAGS_logtostderr = true;
  ASSERT_TRUE(google::IsGoogleLoggingInitialized());
  testing::internal::CaptureStderr();
  LOG(WARNING) << "smoke line";
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("smoke line"));
  google::ShutdownGoogleLogging();
}

// Thread-safe, as the settlement journal needs, overwriting what it
// deletes, as on Linux, and text kept as UTF-8.
TEST(WinDeps, SqliteStoresAndReadsText) {
  // 1 is SQLite's serialized mode, in which one connection may be used from several threads.
  EXPECT_EQ(sqlite3_threadsafe(), 1);
  sqlite3* db = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(":memory:", &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  sqlite3_stmt* secure = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "PRAGMA secure_delete", -1, &secure, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(secure), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(secure, 0), 1);
  sqlite3_finalize(secure);
  const std::string text = "\xE7\xBB\x93\xE7\xAE\x97";  // "settlement"
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE t (v TEXT)", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr),
      SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite copy the bytes when they are bound, so the statement does not
  // depend on `text` staying alive until the step.
  sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT v, length(v) FROM t", -1, &select,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
            text);
  // length() on a TEXT value counts characters, not bytes, so the six bytes come out as two only
  // when SQLite holds them as UTF-8.
  EXPECT_EQ(sqlite3_column_int(select, 1), 2);
  sqlite3_finalize(select);
  sqlite3_close(db);
}

}  // namespace
