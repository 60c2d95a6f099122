// The limits the header promises, through the C functions against the
// simulator: outputs never written past their promised size (a guard page
// right after each buffer turns an overflow into a crash of the HIS
// process), a reply that did not fit kept for the retry instead of posted
// again, and calls from several threads giving what the same calls give one
// after the other.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/json/json.h"
#include "common/platform/codepage.h"
#include "tests/standard/e2e/e2e_fixture.h"

namespace varno_e2e {
namespace {

using LimitsTest = E2eTest;

const char kInList[] = "F01.01.01.01";
const char kOrgLogin[] = "F04.10.04.05";
const char kUserLogin[] = "F04.10.04.01";
const char kCardQuery[] = "F04.02.01.20";
const char kInsufficient[] = "Insufficient output memory: return data's size:";

// "医" in each form.
const char kCharUtf8[] = "\xE5\x8C\xBB";
const char kCharGbk[] = "\xD2\xBD";

std::vector<char> In(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return buffer;
}

// A cause of more than 5000 bytes in GBK too, "医" after two ASCII letters, so that a
// cut at 4095 bytes falls inside a character in GBK and in UTF-8 alike.
std::string LongCause() {
  std::string cause = "ab";
  for (int i = 0; i < 2500; ++i) cause += kCharUtf8;
  return cause;
}

void ExpectCutBetweenCharacters(const std::string& text, bool locale_page,
                                const std::string& what) {
  const bool gbk =
      locale_page && comm::platform::HisCharset() == "GBK";
  const std::string character = gbk ? kCharGbk : kCharUtf8;
  EXPECT_LE(text.size(), 4095u) << what;
  EXPECT_GT(text.size(), 4095u - character.size()) << what;
  ASSERT_GE(text.size(), character.size()) << what;
  EXPECT_EQ(character, text.substr(text.size() - character.size())) << what;
  const size_t start = text.find("ab" + character);
  ASSERT_NE(std::string::npos, start) << what;
  EXPECT_EQ(0u, (text.size() - start - 2) % character.size()) << what;
}

TEST_F(LimitsTest, LongServiceCauseIsCutToTheErrorBufferBetweenCharacters) {
  Json::Value refusal;
  refusal["flag"] = "0";
  refusal["cause"] = LongCause();
  Json::Value replies;
  replies[kOrgLogin] = refusal;
  replies[kCardQuery] = refusal;
  std::string error;
  ASSERT_TRUE(sim().SetReplies(replies, &error)) << error;
  RunHis([](const Host& his) {
    const Exports& x = his.x();
    struct Case {
      const char* what;
      bool locale_page;
      std::function<int(char* error)> call;
    };
    auto org = In("hosp01"), pwd = In("pw01"), user = In("op01"),
         user_pwd = In("op01pw"), card = In("C001"),
         request = In(Request(kInList, Json::Value()));
    char flag[2];
    std::vector<char> list(65536), result(1 << 16);
    const Case cases[] = {
        {"authorization", true,
         [&](char* e) { return x.authorization(org.data(), pwd.data(), e); }},
        {"business_handle", true,
         [&](char* e) {
           return x.business_handle(request.data(), 1 << 16, result.data(),
                                    e);
         }},
        {"settle_handle", true,
         [&](char* e) {
           return x.settle_handle(request.data(), 1 << 16, result.data(), e);
         }},
        {"get_funid_list", false,
         [&](char* e) {
           return x.get_funid_list(org.data(), pwd.data(), list.data(), e);
         }},
        {"auth_by_org_and_user", false,
         [&](char* e) {
           return x.auth_by_org_and_user(org.data(), pwd.data(), user.data(),
                                         user_pwd.data(), e);
         }},
        {"cardno_exist", false,
         [&](char* e) { return x.cardno_exist(card.data(), flag, e); }},
    };
    for (const Case& c : cases) {
      GuardedBuffer error(4096);
      EXPECT_EQ(-1, c.call(error.data())) << c.what;
      ExpectCutBetweenCharacters(error.Text(), c.locale_page, c.what);
    }
  });
}

TEST_F(LimitsTest, LongCauseOfTheOperatorLoginIsCut) {
  Json::Value replies;
  replies[kUserLogin]["flag"] = "0";
  replies[kUserLogin]["cause"] = LongCause();
  std::string error;
  ASSERT_TRUE(sim().SetReplies(replies, &error)) << error;
  RunHis([](const Host& his) {
    auto user = In("op01"), pwd = In("op01pw");
    GuardedBuffer error(4096);
    EXPECT_EQ(-1, his.x().authorization_by_pwd(user.data(), pwd.data(),
                                               error.data()));
    ExpectCutBetweenCharacters(error.Text(), false, "authorization_by_pwd");
  });
}

TEST_F(LimitsTest, FunctionListLongerThanItsBufferFails) {
  Json::Value login;
  login["flag"] = "1";
  login["cause"] = "";
  login["data"]["bka540"] = "A00000000";
  login["data"]["bae001"] = "v1.2.3";
  login["data"]["akb020"] = "H0001";
  Json::Value& funlist = login["data"]["funlist"];
  funlist = Json::Value(Json::arrayValue);
  for (int i = 0; i < 8000; ++i) {
    Json::Value entry;
    entry["bkeb23"] = "F" + std::to_string(1000000 + i);
    entry["bka554"] = "x";
    funlist.append(entry);
  }
  Json::Value replies;
  replies[kOrgLogin] = login;
  std::string error;
  ASSERT_TRUE(sim().SetReplies(replies, &error)) << error;
  RunHis([](const Host& his) {
    auto org = In("hosp01"), pwd = In("pw01");
    GuardedBuffer list(65536);
    GuardedBuffer error(4096);
    EXPECT_EQ(-1, his.x().get_funid_list(org.data(), pwd.data(), list.data(),
                                         error.data()));
    EXPECT_EQ(kInsufficient + std::to_string(8000 * 9), error.Text());
    EXPECT_TRUE(list.Untouched());
  });
}

// The settlement is booked when the service answers; a retry after a buffer
// too small for the answer must get that answer, not book it again.
TEST_F(LimitsTest, ReplyThatDidNotFitIsKeptForTheSameRequest) {
  RunHis([](const Host& his) {
    const std::string settle = Request(kInList, Json::Value());
    Call small = his.Settle(settle, 8);
    ASSERT_EQ(-1, small.rc);
    ASSERT_EQ(0u, small.error.find(kInsufficient)) << small.error;
    const size_t size = std::stoul(small.error.substr(strlen(kInsufficient)));
    // Still too small: kept again.
    Call still = his.Settle(settle, static_cast<int>(size));
    EXPECT_EQ(small.error, still.error);
    Call retry = his.Settle(settle);
    ASSERT_EQ(0, retry.rc) << retry.error;
    EXPECT_EQ(size, retry.result.size());
    // Delivered: the same text again is a new settlement.
    EXPECT_EQ(0, his.Settle(settle).rc);

    // The kept reply belongs to its function and its exact text; calls of
    // the other function or with another text go out and leave it alone.
    const std::string business = Request(kInList, Json::Value());
    const std::string other =
        Request(kInList, Json::Value(), "hosp01", "pw01") + " ";
    Call too_small = his.Business(business, 8);
    ASSERT_EQ(-1, too_small.rc);
    EXPECT_EQ(0, his.Settle(business).rc);  // the other function
    EXPECT_EQ(0, his.Business(other).rc);   // another text
    Call kept = his.Business(business);
    ASSERT_EQ(0, kept.rc) << kept.error;
    EXPECT_EQ(kInsufficient + std::to_string(kept.result.size()),
              too_small.error);
    // Delivered: the same text again is posted.
    EXPECT_EQ(0, his.Business(business).rc);
  });
  std::vector<varno_test::SimRequest> settlements;
  std::vector<varno_test::SimRequest> business;
  for (auto& entry : Journal(kInList)) {
    (entry.path == "/settle" ? settlements : business).push_back(entry);
  }
  EXPECT_EQ(3u, settlements.size());  // the kept one, its repeat, `business`
  // The kept one, `other` and the repeat after the delivery.
  EXPECT_EQ(3u, business.size());
}

// A request of the list's first function whose data names it.
std::string Tagged(const std::string& tag) {
  Json::Value data;
  data["tag"] = tag;
  return Request(kInList, data);
}

// Journal entries of one path kind whose request carries `tag`.
size_t Posts(const std::vector<varno_test::SimRequest>& journal,
             const std::string& tag, bool settlement) {
  size_t count = 0;
  for (const varno_test::SimRequest& entry : journal) {
    if ((entry.path == "/settle") == settlement &&
        entry.request["data"]["tag"].asString() == tag) {
      ++count;
    }
  }
  return count;
}

// With several HIS threads, requests of other threads come between a call
// whose reply did not fit and its retry; the reply stays kept for that
// retry alone.
TEST_F(LimitsTest, KeptRepliesOfSeveralThreadsEachWaitForTheirOwnRetry) {
  RunHis([](const Host& his) {
    auto on_thread = [](const std::function<void()>& call) {
      std::thread thread(call);
      thread.join();
    };
    Call a_small, b_small, b_business, a_retry, b_retry;
    on_thread([&] { a_small = his.Settle(Tagged("A"), 8); });
    // Thread B between A's call and A's retry: a settlement that does not
    // fit either, and a business call that does.
    on_thread([&] {
      b_small = his.Settle(Tagged("B"), 8);
      b_business = his.Business(Tagged("B"));
    });
    on_thread([&] { a_retry = his.Settle(Tagged("A")); });
    on_thread([&] { b_retry = his.Settle(Tagged("B")); });
    ASSERT_EQ(-1, a_small.rc);
    ASSERT_EQ(-1, b_small.rc);
    EXPECT_EQ(0, b_business.rc) << b_business.error;
    ASSERT_EQ(0, a_retry.rc) << a_retry.error;
    ASSERT_EQ(0, b_retry.rc) << b_retry.error;
    EXPECT_EQ(kInsufficient + std::to_string(a_retry.result.size()),
              a_small.error);
    EXPECT_EQ(kInsufficient + std::to_string(b_retry.result.size()),
              b_small.error);
    EXPECT_NE(std::string::npos, a_retry.result.find("\"A\""));
    EXPECT_NE(std::string::npos, b_retry.result.find("\"B\""));

    // Two threads with the same text, neither reply fitting: each retry
    // gets one of the two, and a third call posts again.
    Call twins[2];
    std::thread first([&] { twins[0] = his.Settle(Tagged("C"), 8); });
    std::thread second([&] { twins[1] = his.Settle(Tagged("C"), 8); });
    first.join();
    second.join();
    EXPECT_EQ(-1, twins[0].rc);
    EXPECT_EQ(-1, twins[1].rc);
    for (int i = 0; i < 2; ++i) {
      Call retry;
      on_thread([&] { retry = his.Settle(Tagged("C")); });
      EXPECT_EQ(0, retry.rc) << retry.error;
    }
    EXPECT_EQ(0, his.Settle(Tagged("C")).rc);
  });
  const std::vector<varno_test::SimRequest> journal = Journal(kInList);
  EXPECT_EQ(1u, Posts(journal, "A", true));
  EXPECT_EQ(1u, Posts(journal, "B", true));
  EXPECT_EQ(1u, Posts(journal, "B", false));
  EXPECT_EQ(3u, Posts(journal, "C", true));
}

// Sixteen replies are kept at most: a seventeenth drops the oldest, whose
// retry then posts its request again.
TEST_F(LimitsTest, TheOldestKeptReplyGoesWhenSixteenAreKept) {
  constexpr int kKept = 16;
  RunHis([](const Host& his) {
    for (int i = 0; i <= kKept; ++i) {
      EXPECT_EQ(-1, his.Business(Tagged("K" + std::to_string(i)), 8).rc) << i;
    }
    for (int i = 0; i <= kKept; ++i) {
      Call retry = his.Business(Tagged("K" + std::to_string(i)));
      EXPECT_EQ(0, retry.rc) << i << retry.error;
    }
  });
  const std::vector<varno_test::SimRequest> journal = Journal(kInList);
  EXPECT_EQ(2u, Posts(journal, "K0", false));
  for (int i = 1; i <= kKept; ++i) {
    EXPECT_EQ(1u, Posts(journal, "K" + std::to_string(i), false)) << i;
  }
}

// What one HIS thread does: business requests of its own and calls whose
// answers all threads share, each result recorded by name.
std::map<std::string, std::string> ThreadCalls(const Host& his, int thread,
                                               int rounds) {
  std::map<std::string, std::string> results;
  for (int i = 0; i < rounds; ++i) {
    const std::string tag = std::to_string(thread) + "/" + std::to_string(i);
    Json::Value data;
    data["tag"] = tag;
    Call business = his.Business(Request(kInList, data));
    results["business " + tag] =
        std::to_string(business.rc) + business.result + business.error;
    Call known = his.CardNoExist(i % 2 == 0 ? "C001" : "NONE");
    results["card " + tag] =
        std::to_string(known.rc) + known.result + known.error;
    Call list = his.FunidList("hosp01", "pw01");
    results["list " + tag] = std::to_string(list.rc) + list.result + list.error;
  }
  return results;
}

TEST_F(LimitsTest, ThreadsGetWhatTheSameCallsGetOneAfterTheOther) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  const std::string expected_file = dir() + "sequential.json";
  RunHis([&](const Host& his) {
    Json::Value all(Json::objectValue);
    for (int t = 0; t < kThreads; ++t) {
      for (const auto& [name, value] : ThreadCalls(his, t, kRounds)) {
        all[name] = value;
      }
    }
    std::ofstream(expected_file) << comm::WriteCompactJson(all);
  });
  Json::Value sequential;
  ASSERT_TRUE(comm::ParseJson(ReadFile(expected_file), &sequential));
  ASSERT_EQ(static_cast<unsigned>(kThreads * kRounds * 3), sequential.size());
  const size_t sequential_posts = Journal().size();
  ASSERT_TRUE(sim().ClearJournal());

  RunHis([&](const Host& his) {
    std::atomic<int> ready{0};
    std::vector<std::map<std::string, std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // All start together, before anyone has logged in.
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        results[t] = ThreadCalls(his, t, kRounds);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& thread_results : results) {
      for (const auto& [name, value] : thread_results) {
        EXPECT_EQ(sequential[name].asString(), value) << name;
      }
    }
  });
  // One login, as with one thread.
  EXPECT_EQ(sequential_posts, Journal().size());
  EXPECT_EQ(1u, Journal(kOrgLogin).size());
}

}  // namespace
}  // namespace varno_e2e
