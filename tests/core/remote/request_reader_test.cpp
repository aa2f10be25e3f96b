/*
 * Checks the JSON-RPC 2.0 layer in both directions. Incoming bytes pass through readRequest, which
 * yields either a request or an error with the code, text and id for the answer. errorMessage and
 * resultMessage then build the reply bytes. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "remote/request_reader.h"

namespace pravik::remote {
namespace {

struct Case {
    const char* name;
    std::string message;
    int code;  // 0: a request
};

TEST(RequestReaderTest, ReadsARequestOrNamesTheErrorToAnswer) {
    // Forty balanced arrays are valid JSON, so the refusal expected below is invalidRequest and
    // not parseError.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    // JSON-RPC lets params be a list or an object, so a list gets invalidParams while a text makes
    // the whole message invalid. The oversized case is one byte over the limit and all spaces;
    // parsing it would give parseError like the empty message, so invalidRequest shows that the
    // size is checked first.
    const Case cases[] = {
        {"request", R"({"jsonrpc":"2.0","id":7,"method":"listBoards"})", 0},
        {"params", R"({"jsonrpc":"2.0","id":"a","method":"latest","params":{"board":"x"}})", 0},
        {"notification", R"({"jsonrpc":"2.0","method":"listBoards"})", 0},
        {"not JSON", R"({"jsonrpc":"2.0",)", code::parseError},
        {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", code::parseError},
        {"empty", "", code::parseError},
        {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"listBoards"}])", code::invalidRequest},
        {"not an object", R"("listBoards")", code::invalidRequest},
        {"no version", R"({"id":1,"method":"listBoards"})", code::invalidRequest},
        {"old version", R"({"jsonrpc":"1.0","id":1,"method":"listBoards"})", code::invalidRequest},
        {"object id", R"({"jsonrpc":"2.0","id":{},"method":"listBoards"})", code::invalidRequest},
        {"no method", R"({"jsonrpc":"2.0","id":1})", code::invalidRequest},
        {"number method", R"({"jsonrpc":"2.0","id":1,"method":5})", code::invalidRequest},
        {"list params", R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1]})",
         code::invalidParams},
        {"text params", R"({"jsonrpc":"2.0","id":1,"method":"m","params":"x"})",
         code::invalidRequest},
        {"unknown member", R"({"jsonrpc":"2.0","id":1,"method":"m","extra":1})",
         code::invalidRequest},
        {"too deep", deep, code::invalidRequest},
        {"too large", std::string(kMaxMessageBytes + 1, ' '), code::invalidRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadRequest read =
            readRequest(QByteArray(c.message.data(), static_cast<qsizetype>(c.message.size())));
        if (c.code == 0) {
            // The streamed text is evaluated only on failure and relies on error being set
            // whenever request is empty.
            ASSERT_TRUE(read.request.has_value()) << read.error->message.toStdString();
            EXPECT_FALSE(read.request->method.isEmpty());
            // Holds for the messages without params too, so a caller can look up members without
            // testing for null.
            EXPECT_TRUE(read.request->params.is_object());
        } else {
            ASSERT_TRUE(read.error.has_value());
            EXPECT_EQ(read.error->code, c.code) << read.error->message.toStdString();
            EXPECT_FALSE(read.error->message.isEmpty());
        }
    }
}

TEST(RequestReaderTest, AnErrorAfterTheIdCarriesItAndAnswersTell) {
    // The id is valid and only the method is wrong, so the error must still carry "q1" for the
    // client to match it to its call.
    const ReadRequest read = readRequest(R"({"jsonrpc":"2.0","id":"q1","method":7})");
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->id, "q1");

    const ReadRequest notification = readRequest(R"({"jsonrpc":"2.0","method":"m"})");
    ASSERT_TRUE(notification.request.has_value());
    EXPECT_TRUE(notification.request->notification);

    // The quotes in the text must come out escaped, and the comparison also fixes the member
    // order.
    EXPECT_EQ(errorMessage(3, code::invalidParams, QStringLiteral("no board named \"x\"")),
              QByteArray(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"no board )"
                         R"(named \"x\""}})"));
    EXPECT_EQ(resultMessage("a", true), QByteArray(R"({"jsonrpc":"2.0","id":"a","result":true})"));
}

}  // namespace
}  // namespace pravik::remote
