// Attachment upload (multipart, chunked, escaped names, kept in files) and download.
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

std::string basicAuth() {
    return "Authorization: Basic YWxpY2U6YWxpY2UtcHc=\r\n";
} // alice:alice-pw

std::string chunked(const std::string& body, size_t chunk) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += chunk) {
        std::string part = body.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string multipart(const std::string& quotedName, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + quotedName
           + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
}

// An upload with the XSRF header's value (none when empty).
std::string uploadRequest(const std::string& path,
                          const std::string& body,
                          const std::string& xsrf = "nocheck") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuth()
           + (xsrf.empty() ? "" : "X-Atlassian-Token: " + xsrf + "\r\n")
           + "Content-Type: multipart/form-data; boundary=XyZ\r\nTransfer-Encoding: chunked\r\n"
             "Connection: close\r\n\r\n"
           + chunked(body, 7);
}

int statusOf(const std::string& raw) {
    return raw.size() > 12 ? std::stoi(raw.substr(9, 3)) : 0;
}

Json jsonOf(const std::string& raw) {
    return Json::parse(raw.substr(raw.find("\r\n\r\n") + 4));
}

TEST(AttachmentTest, ChunkedMultipartWithEscapedNameIsStoredAndDownloaded) {
    auto site = StartSite(ServerSeed());
    std::string content = "line one\r\n-- dashes\r\nbinary\x01\x02\r\n";
    std::string raw = RawExchange(site->Port(),
                                  uploadRequest(Path(*site, "/rest/api/2/issue/ABC-2/attachments"),
                                                multipart(R"(re\"port\\v1.txt)", content)));
    ASSERT_EQ(statusOf(raw), 200) << raw;
    Json list = jsonOf(raw);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["filename"], R"(re"port\v1.txt)");
    EXPECT_EQ(list[0]["size"], content.size());
    EXPECT_EQ(list[0]["mimeType"], "text/plain");
    EXPECT_EQ(list[0]["author"]["name"], "alice");
    std::string id = list[0]["id"];
    EXPECT_EQ(site->AttachmentContent(id), content);
    EXPECT_EQ(site->Journal("POST", "/attachments")[0].bodySize, content.size());

    auto client = ClientFor(*site);
    auto r = client->Get(Path(*site, "/secure/attachment/" + id + "/").c_str());
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(r->body, content);
    EXPECT_EQ(client->Get(Path(*site, "/secure/attachment/99999/").c_str())->status, 404);
}

TEST(AttachmentTest, UploadNeedsTheXsrfHeaderAndAKnownIssue) {
    auto site = StartSite(ServerSeed());
    std::string body = multipart("a.txt", "x");
    const std::string path = Path(*site, "/rest/api/2/issue/ABC-2/attachments");
    for (const char* xsrf : {"", "check", "yes"}) {
        SCOPED_TRACE(xsrf);
        EXPECT_EQ(statusOf(RawExchange(site->Port(), uploadRequest(path, body, xsrf))), 403);
    }
    EXPECT_TRUE(site->Attachments("ABC-2").empty());
    for (const char* xsrf : {"no-check", "nocheck", "No-Check"}) {
        SCOPED_TRACE(xsrf);
        EXPECT_EQ(statusOf(RawExchange(site->Port(), uploadRequest(path, body, xsrf))), 200)
            << "both spellings Jira takes";
    }
    EXPECT_EQ(site->Attachments("ABC-2").size(), 3u);
    EXPECT_EQ(statusOf(RawExchange(
                  site->Port(),
                  uploadRequest(Path(*site, "/rest/api/2/issue/ABC-99/attachments"), body))),
              404);
}

TEST(AttachmentTest, ContentUrlsArePercentEncodedAndDownloadsCheckTheName) {
    auto site = StartSite(ServerSeed());
    const std::string name = "\xc3\x9c"
                             "bersicht r\xc3\xa9sum\xc3\xa9 #2.txt";
    const std::string id = site->AddAttachment("ABC-1",
                                               name,
                                               "gr\xc3\xbc\xc3\x9f"
                                               "e")
                               .value();
    const std::string content = site->Attachments("ABC-1")[0]["content"];
    const std::string encoded = "%C3%9Cbersicht%20r%C3%A9sum%C3%A9%20%232.txt";
    EXPECT_EQ(content, site->BaseURL() + "/secure/attachment/" + id + "/" + encoded);

    struct Case {
        std::string tail; // after secure/attachment/ID
        int status;
    };

    const Case cases[] = {
        {"/" + encoded, 200},
        {"/", 200}, // named by the id alone
        {"", 200},
        {"/other.txt", 404},
        {"/%C3%9Cbersicht", 404},
        {"/" + name.substr(0, 9), 400}, // raw bytes a URL cannot carry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        std::string raw = RawExchange(site->Port(),
                                      "GET " + Path(*site, "/secure/attachment/" + id + c.tail)
                                          + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuth()
                                          + "Connection: close\r\n\r\n");
        EXPECT_EQ(statusOf(raw), c.status) << raw.substr(0, 300);
    }
}

TEST(AttachmentTest, GatewayTimeoutAfterHandlingStillStoresTheUpload) {
    auto site = StartSite(ServerSeed());
    Fault f;
    f.method = "POST";
    f.pathPattern = "/attachments$";
    f.status = 504;
    f.afterHandling = true;
    site->AddFault(f);
    std::string raw = RawExchange(site->Port(),
                                  uploadRequest(Path(*site, "/rest/api/2/issue/ABC-1/attachments"),
                                                multipart("big.bin", "payload")));
    EXPECT_EQ(statusOf(raw), 504);
    auto stored = site->Attachments("ABC-1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["filename"], "big.bin");
    EXPECT_EQ(site->AttachmentContent(stored[0]["id"].get<std::string>()), "payload");
}

TEST(AttachmentTest, LargeUploadRoundTrips) {
    auto site = StartSite(ServerSeed());
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 31 % 251);
    }
    auto client = ClientFor(*site);
    client->set_default_headers({{"X-Atlassian-Token", "nocheck"}});
    httplib::MultipartFormDataItems items = {
        {"file", content, "large.bin", "application/octet-stream"}};
    auto r = client->Post(Path(*site, "/rest/api/2/issue/ABC-1/attachments").c_str(), items);
    ASSERT_EQ(r->status, 200);
    std::string id = BodyOf(r)[0]["id"];
    auto down = client->Get(Path(*site, "/secure/attachment/" + id + "/large.bin").c_str());
    ASSERT_EQ(down->status, 200);
    EXPECT_EQ(down->body.size(), content.size());
    EXPECT_TRUE(down->body == content);
    EXPECT_TRUE(site->Journal("POST", "/attachments")[0].body.empty());
}

TEST(AttachmentTest, ChunkedDownloadsAnnounceNoLength) {
    Json seed = ServerSeed();
    seed["attachmentDownloads"] = "chunked";
    auto site = StartSite(seed);
    const std::string content(600 * 1024 + 3, 'q'); // more than one chunk of the file reader
    std::string id = site->AddAttachment("ABC-1", "big.txt", content).value();
    std::string raw = RawExchange(site->Port(),
                                  "GET " + Path(*site, "/secure/attachment/" + id + "/")
                                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basicAuth()
                                      + "Connection: close\r\n\r\n");
    ASSERT_EQ(statusOf(raw), 200) << raw.substr(0, 200);
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;

    auto down = ClientFor(*site)->Get(Path(*site, "/secure/attachment/" + id + "/").c_str());
    ASSERT_EQ(down->status, 200);
    EXPECT_TRUE(down->body == content);
    EXPECT_EQ(site->Dump()["attachmentDownloads"], "chunked");

    seed["attachmentDownloads"] = "sometimes";
    EXPECT_FALSE(Site::Start(seed).has_value());
}

TEST(AttachmentTest, EmptyFileIsDownloadedWithLengthZero) {
    auto site = StartSite(ServerSeed());
    std::string id = site->AddAttachment("ABC-1", "empty.txt", "").value();
    auto down = ClientFor(*site)->Get(Path(*site, "/secure/attachment/" + id + "/").c_str());
    ASSERT_EQ(down->status, 200);
    EXPECT_EQ(down->get_header_value("Content-Length"), "0");
    EXPECT_TRUE(down->body.empty());
}

TEST(AttachmentTest, UploadBeyondTheSizeLimitIsRefusedWith404AndNotKept) {
    Json seed = ServerSeed();
    seed["attachmentSizeLimit"] = 8;
    auto site = StartSite(seed);
    const std::string path = Path(*site, "/rest/api/2/issue/ABC-1/attachments");
    std::string raw =
        RawExchange(site->Port(), uploadRequest(path, multipart("big.bin", "123456789")));
    EXPECT_EQ(statusOf(raw), 404) << raw;
    EXPECT_TRUE(site->Attachments("ABC-1").empty());
    raw = RawExchange(site->Port(), uploadRequest(path, multipart("ok.bin", "12345678")));
    EXPECT_EQ(statusOf(raw), 200) << raw;
    EXPECT_EQ(site->Attachments("ABC-1").size(), 1u);
}

TEST(AttachmentTest, FirstIdSetsWhereGeneratedIdsStart) {
    Json seed = CloudSeed();
    seed["firstId"] = 70000;
    auto site = StartSite(seed);
    std::string id = site->AddAttachment("CLD-1", "a.txt", "a").value();
    EXPECT_GE(std::stoll(id), 70000);
    auto again = Site::Start(site->Dump());
    ASSERT_TRUE(again.has_value());
    EXPECT_GT(std::stoll((*again)->AddAttachment("CLD-1", "b.txt", "b").value()), std::stoll(id));
}

} // namespace
} // namespace quorvex::jirasim::testing
