/*
 * Pins down the text handling beneath the browser host, with no socket involved. A request head is
 * parsed into a method, path, query and fields, or into an error status; further functions then
 * draw the body length, the connection's fate, query values and cookies from those parts. The
 * remaining tests cover what goes the other way or onto the disk: file names, encoded header
 * values and event stream blocks. Most are tables of inputs with the expected result beside them.
 */
#include "platform/browser/http_request.h"

#include <gtest/gtest.h>

#include "platform/browser/sse_stream.h"

namespace quorix::browser {
namespace {

// Fields are found by lower-case name however they were sent, and blanks around a value are
// dropped, so "  12 " reads as "12". The query keeps its escapes at this stage: decoding it before
// it is split would confuse an escaped '&' with a separator.
TEST(ParseRequestHead, ReadsLineFieldsPathAndQuery) {
  const ParsedHead parsed = parse_request_head(
      "POST /api/upload?id=ab&name=x%20y.zip HTTP/1.1\r\nHost: 127.0.0.1:80\r\n"
      "Content-Length:  12 \r\nX-Quorix-Token: t\r\nCookie: a=1\r\nCookie: b=2");
  ASSERT_TRUE(parsed.request);
  const HttpRequest& request = *parsed.request;
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/upload");
  EXPECT_EQ(request.query, "id=ab&name=x%20y.zip");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.header("content-length"), "12");
  EXPECT_EQ(request.header("x-quorix-token"), "t");
  EXPECT_EQ(request.header_count("cookie"), 2U);
  EXPECT_FALSE(request.header("origin"));
}

TEST(ParseRequestHead, RefusesWhatBrowsersNeverSend) {
  struct Case {
    const char* head;
    int status;
  };
  // The status separates two kinds of refusal: 505 for a well-formed HTTP version that is not
  // served, 400 for a head that is malformed, including one that names another protocol.
  const Case cases[] = {
      {"", 400},
      {"GET /\r\nHost: a", 400},           // no version
      {"GET  / HTTP/1.1", 400},            // two blanks: empty target
      {"GET http://evil/ HTTP/1.1", 400},  // absolute form
      {"GET * HTTP/1.1", 400},
      {"GET /a b HTTP/1.1", 400},
      {"GET /\x01 HTTP/1.1", 400},
      {"GET /\xc3\xa9 HTTP/1.1", 400},  // raw non-ASCII in the target
      {"GET /#frag HTTP/1.1", 400},
      {"GET / HTTP/2.0", 505},
      {"GET / FTP/1.0", 400},
      {"G(T / HTTP/1.1", 400},
      {"GET / HTTP/1.1\r\nHost 127.0.0.1", 400},  // no colon
      {"GET / HTTP/1.1\r\nBad Name: x", 400},
      {"GET / HTTP/1.1\r\nA: b\r\n folded", 400},
      {"GET / HTTP/1.1\r\nA: b\x01", 400},
      {"GET / HTTP/1.1\r\nA: b\rc", 400},   // lone CR
      {"GET / HTTP/1.1\r\n\r\nA: b", 400},  // blank line inside
  };
  for (const Case& c : cases) {
    const ParsedHead parsed = parse_request_head(c.head);
    EXPECT_FALSE(parsed.request) << c.head;
    EXPECT_EQ(parsed.error.status, c.status) << c.head;
  }
}

TEST(ParseRequestHead, LimitsTheNumberOfFields) {
  std::string head = "GET / HTTP/1.1";
  // The loop makes 101 fields, X-0 to X-100, each valid by itself, so that their number is the
  // sole reason for the 431.
  for (int i = 0; i < 101; ++i) head += "\r\nX-" + std::to_string(i) + ": v";
  EXPECT_EQ(parse_request_head(head).error.status, 431);
}

TEST(PercentDecode, DecodesAndRefusesBrokenEscapes) {
  // The result has 8 bytes, and its length is given because the decoded %00 would end a plain
  // literal. The ".." stays in place: decoding does not resolve paths, so a check on the path has
  // to look at the decoded text.
  EXPECT_EQ(percent_decode("/a%2e%2E/%2F%00x", false), std::string("/a..//\0x", 8));
  EXPECT_EQ(percent_decode("a+b", false), "a+b");
  // The flag turns '+' into a blank, as form data in a query has it; in a path '+' stands for
  // itself.
  EXPECT_EQ(percent_decode("a+b", true), "a b");
  EXPECT_FALSE(percent_decode("%", false));
  EXPECT_FALSE(percent_decode("%2", false));
  EXPECT_FALSE(percent_decode("%zz", false));
  EXPECT_FALSE(percent_decode("ab%4", false));
}

TEST(QueryParam, FindsTheFirstDecodedValue) {
  // The value is decoded once: "x%2By" becomes "x+y", and a second pass would make it "x y".
  EXPECT_EQ(query_param("a=1&token=x%2By&token=z", "token"), "x+y");
  EXPECT_EQ(query_param("name=mon+fichier.zip", "name"), "mon fichier.zip");
  // A name without '=' is present with an empty value, which differs from the absent names below,
  // where there is no value at all.
  EXPECT_EQ(query_param("flag&b=2", "flag"), "");
  EXPECT_FALSE(query_param("tokenx=1&xtoken=2", "token"));
  EXPECT_FALSE(query_param("", "token"));
  EXPECT_FALSE(query_param("token=%zz", "token"));
}

TEST(CookieValue, FindsTheNamedCookie) {
  // The name must match as a whole, so a longer name that merely ends in it is not found; quotes
  // around a value are not part of it.
  EXPECT_EQ(cookie_value("a=1; quorix_token=abc; b=2", "quorix_token"), "abc");
  EXPECT_EQ(cookie_value("quorix_token=\"abc\"", "quorix_token"), "abc");
  EXPECT_FALSE(cookie_value("xquorix_token=abc", "quorix_token"));
  EXPECT_FALSE(cookie_value("", "quorix_token"));
}

TEST(RequestBodyLength, TakesOneWellFormedLength) {
  const auto length_of = [](const std::string& fields) {
    // The parsed request is dereferenced unchecked, so the fields passed in must form a valid
    // head.
    return request_body_length(*parse_request_head("POST / HTTP/1.1" + fields).request);
  };
  EXPECT_EQ(length_of("").bytes, 0U);
  EXPECT_EQ(length_of("\r\nContent-Length: 42").bytes, 42U);
  // Repeating the same length is harmless, but two different ones leave the body's end undecided
  // and are refused.
  EXPECT_EQ(length_of("\r\nContent-Length: 42\r\nContent-Length: 42").bytes, 42U);
  EXPECT_EQ(length_of("\r\nContent-Length: 42\r\nContent-Length: 43").error->status, 400);
  EXPECT_EQ(length_of("\r\nContent-Length: -1").error->status, 400);
  EXPECT_EQ(length_of("\r\nContent-Length: 1e3").error->status, 400);
  // This number does not fit in 64 bits; it must be refused and not wrap round to a smaller
  // length.
  EXPECT_EQ(length_of("\r\nContent-Length: 99999999999999999999999").error->status, 400);
  EXPECT_EQ(length_of("\r\nTransfer-Encoding: chunked").error->status, 501);
}

TEST(ClientKeepsConnection, FollowsTheVersionAndTheConnectionOptions) {
  struct Case {
    const char* head;
    bool kept;
  };
  // HTTP/1.1 keeps the connection unless "close" is given, HTTP/1.0 closes it unless "keep-alive"
  // is given, and "close" wins when both appear. Options are compared as whole words without
  // regard to case, over repeated fields too, which is why "closed" changes nothing.
  const Case cases[] = {
      {"GET / HTTP/1.1", true},
      {"GET / HTTP/1.1\r\nConnection: keep-alive", true},
      {"GET / HTTP/1.1\r\nConnection: close", false},
      {"GET / HTTP/1.1\r\nconnection: Close", false},
      {"GET / HTTP/1.1\r\nConnection: upgrade , close", false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\nConnection: close", false},
      {"GET / HTTP/1.1\r\nConnection: closed", true},
      {"GET / HTTP/1.1\r\nX-Connection: close", true},
      {"GET / HTTP/1.0", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive", true},
      {"GET / HTTP/1.0\r\nConnection: keep-alive, close", false},
      {"GET / HTTP/1.0\r\nKeep-Alive: timeout=5", false},
  };
  for (const Case& c : cases) {
    const ParsedHead parsed = parse_request_head(c.head);
    ASSERT_TRUE(parsed.request) << c.head;
    EXPECT_EQ(client_keeps_connection(*parsed.request), c.kept) << c.head;
  }
}

TEST(ConstantTimeEqual, ComparesWholeSecrets) {
  EXPECT_TRUE(constant_time_equal("abcdef", "abcdef"));
  // Two empty texts are equal, so a caller for whom an empty secret must not match has to check
  // for that itself.
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_FALSE(constant_time_equal("abcdef", "abcdeg"));
  EXPECT_FALSE(constant_time_equal("abc", "abcdef"));
  EXPECT_FALSE(constant_time_equal("abcabc", "abc"));  // a repeated prefix is not the secret
  EXPECT_FALSE(constant_time_equal("", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", ""));
}

TEST(SanitiseFileName, KeepsOneSafeNameOfTheFolder) {
  struct Case {
    std::string given;
    std::string expected;
  };
  // What counts is the part after the last slash or backslash, without control bytes, reserved
  // characters, broken UTF-8, leading dots or trailing dots and blanks. When nothing remains, as
  // for ".." or "a/", the name is "fichier".
  const Case cases[] = {
      {"profil.zip", "profil.zip"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\export.zip", "export.zip"},
      {"..", "fichier"},
      {".", "fichier"},
      {"", "fichier"},
      {"a/", "fichier"},
      {"...hidden", "hidden"},
      {"name. . ", "name"},
      {"a<b>c:d\"e|f?g*h", "abcdefgh"},
      {std::string("nu\0l\x01\x7f.zip", 10), "nul.zip"},
      {"caf\xc3\xa9 \xff.zip", "caf\xc3\xa9 .zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitise_file_name(c.given), c.expected) << c.given;
}

TEST(SanitiseFileName, CutsLongNamesOnACharacterAndKeepsTheExtension) {
  std::string long_name;
  // With the extension the name has 304 bytes against a limit of 200. Keeping the 4 bytes of
  // ".zip" leaves room for at most 196, or 98 of these characters; a cut inside one would make the
  // size odd.
  for (int i = 0; i < 150; ++i) long_name += "\xc3\xa9";  // 300 bytes
  const std::string name = sanitise_file_name(long_name + ".zip");
  EXPECT_LE(name.size(), 200U);
  EXPECT_EQ(name.substr(name.size() - 4), ".zip");
  EXPECT_EQ(name.size() % 2, 0U);  // whole two-byte characters and the 4-byte extension
}

TEST(ExtValueEncode, PercentEncodesAllButAttributeCharacters) {
  // Each byte of a UTF-8 character is escaped on its own, so one accented letter gives %C3%A9. The
  // quote and semicolon below must be escaped because they have a meaning in a header's
  // parameters.
  EXPECT_EQ(ext_value_encode("caf\xc3\xa9 1.zip"), "UTF-8''caf%C3%A9%201.zip");
  EXPECT_EQ(ext_value_encode("a\"b;c"), "UTF-8''a%22b%3Bc");
}

TEST(SseEvent, SplitsLinesIntoDataFields) {
  EXPECT_EQ(sse_event("appendLog(\"x\")"), "data: appendLog(\"x\")\n\n");
  // LF, CR LF and a lone CR all end a line in an event stream, so each has to start a new data
  // field, with CR LF counted once. A raw line break in the text would otherwise cut the field
  // short.
  EXPECT_EQ(sse_event("a\nb\r\nc\rd"), "data: a\ndata: b\ndata: c\ndata: d\n\n");
  EXPECT_EQ(sse_event(""), "data: \n\n");
}

}  // namespace
}  // namespace quorix::browser
