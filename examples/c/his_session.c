/*
 * his_session: one session of a hospital information system (HIS) with
 * libvarnostandard, from the organisation's login to a card reading.
 *
 *   his_session [ORG PASSWORD [RESULT_SIZE]]
 *
 * ORG and PASSWORD are the organisation's account (default: the demo
 * hospital of the simulator's demo scenario, demo_hospital / demo123).
 * RESULT_SIZE is the size the reply buffers of the business and settlement
 * calls start with (default 4096); a small one shows how a HIS retries when
 * a reply does not fit.
 *
 * The library reads manifest.json beside its own file: that file names the
 * service this session talks to. Each step prints one line; the program
 * exits 0 when every step succeeded, and 1 with the library's error text as
 * soon as one failed.
 *
 * Texts: the requests below are UTF-8, so run this under a UTF-8 locale or
 * set "his_code_page" to "UTF-8" in manifest.json; the library gives its
 * replies and error texts back in that code page too.
 */

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <varnostandard.h>

/* Sizes the header promises for outputs that come without a size: the
 * library never writes more than these, NUL included. */
enum {
  kErrorSize = 4096,     /* every error buffer */
  kCardTextSize = 4096,  /* card number and holder name */
  kFunidListSize = 65536 /* get_funid_list */
};

/* The start of the error text when a reply is larger than the buffer given;
 * the reply's length in bytes follows it. */
static const char kInsufficient[] =
    "Insufficient output memory: return data's size:";

static int Fail(const char* step, const char* error) {
  fprintf(stderr, "%s failed: %s\n", step, error);
  return 1;
}

/* The "flag" member of a JSON reply: '1' when the service did what was
 * asked, '0' when it refused (the reason is in "cause"). A real HIS reads
 * the reply with its JSON library; this finds the one member it needs. */
static char ReplyFlag(const char* reply) {
  const char* at = strstr(reply, "\"flag\"");
  if (at == NULL) return '?';
  at += strlen("\"flag\"");
  while (*at == ' ' || *at == ':' || *at == '"') ++at;
  return *at != '\0' ? *at : '?';
}

typedef int(VARNOSTANDARD_CALL* PostFunction)(const char* request,
                                              int result_size, char* result,
                                              char* error);

/* Posts `request` with business_handle or settle_handle. When the reply does
 * not fit the buffer, the library keeps it and says how long it is; the same
 * request text posted again with a larger buffer receives that kept reply,
 * so the service does not act twice (a settlement is not booked twice).
 * Returns the reply (the caller frees it), or NULL with `error` filled. */
static char* Post(PostFunction post, const char* request, int size,
                  char* error) {
  for (;;) {
    char* result = malloc((size_t)size);
    if (result == NULL) {
      snprintf(error, kErrorSize, "out of memory");
      return NULL;
    }
    if (post(request, size, result, error) == 0) return result;
    free(result);
    if (strncmp(error, kInsufficient, strlen(kInsufficient)) != 0) {
      return NULL;
    }
    /* The reply's length, and one byte for its NUL. */
    size = atoi(error + strlen(kInsufficient)) + 1;
    printf("  reply of %d bytes did not fit; asking again with room for it\n",
           size - 1);
  }
}

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s [ORG PASSWORD [RESULT_SIZE]]\n", argv[0]);
    return 2;
  }
  const char* org = argc >= 3 ? argv[1] : "demo_hospital";
  const char* password = argc >= 3 ? argv[2] : "demo123";
  const int result_size = argc == 4 ? atoi(argv[3]) : 4096;
  if (result_size < 1) {
    fprintf(stderr, "RESULT_SIZE must be a positive number\n");
    return 2;
  }

  /* Like most programs, take the code page from the environment. The
   * library follows the host's LC_CTYPE unless manifest.json sets
   * "his_code_page". */
  setlocale(LC_ALL, "");

  char error[kErrorSize];

  /* 1. The organisation logs in, then the operator, as the organisation's
   * auth mode asks (the demo hospital needs no operator dialog). */
  if (authorization(org, password, error) != 0) {
    return Fail("authorization", error);
  }
  char state[2]; /* "1" or "0" */
  get_login_state(state, NULL);
  printf("authorization: ok, logged in: %s\n", state);

  /* 2. The functions this organisation may call, each followed by "|". */
  char* funids = malloc(kFunidListSize);
  if (funids == NULL) return Fail("get_funid_list", "out of memory");
  if (get_funid_list(org, password, funids, error) != 0) {
    free(funids);
    return Fail("get_funid_list", error);
  }
  printf("get_funid_list: %s\n", funids);
  free(funids);

  /* 3. A business request: an outpatient registration. "usr" and "pwd" are
   * the organisation's account again (the library logs in with them when
   * nobody is logged in); "data" is what the function takes. A real HIS
   * builds this text with its JSON library, which escapes what it must. */
  char request[1024];
  snprintf(request, sizeof request,
           "{\"funid\":\"yb04.01.01.01\",\"usr\":\"%s\",\"pwd\":\"%s\","
           "\"data\":{\"aaz500\":\"D20000002\",\"aac003\":\"林志强\","
           "\"akf001\":\"内科门诊\",\"aka130\":\"11\"}}",
           org, password);
  char* reply = Post(business_handle, request, result_size, error);
  if (reply == NULL) return Fail("business_handle", error);
  const char flag = ReplyFlag(reply);
  printf("business_handle: flag %c, reply %s\n", flag, reply);
  free(reply);
  if (flag != '1') return Fail("business_handle", "the service refused it");

  /* 4. Its settlement. The library signs it and posts it once, on a
   * connection of its own. When no answer came back, the error text says
   * "outcome unknown": the service may have booked it, so the HIS must ask
   * before it settles again. */
  snprintf(request, sizeof request,
           "{\"funid\":\"yb04.07.01.04\",\"usr\":\"%s\",\"pwd\":\"%s\","
           "\"data\":{\"aaz500\":\"D20000002\",\"aac003\":\"林志强\","
           "\"akc264\":\"128.50\"}}",
           org, password);
  reply = Post(settle_handle, request, result_size, error);
  if (reply == NULL) {
    if (strstr(error, "(outcome unknown)") != NULL) {
      fprintf(stderr,
              "settlement may have been booked: check before "
              "settling again\n");
    }
    return Fail("settle_handle", error);
  }
  const char settled = ReplyFlag(reply);
  printf("settle_handle: flag %c, reply %s\n", settled, reply);
  free(reply);
  if (settled != '1') return Fail("settle_handle", "the service refused it");

  /* 5. The insurance card in the reader: its number and holder, then
   * whether the service knows that card. The reader's driver libraries lie
   * beside libvarnostandard. */
  char card_no[kCardTextSize];
  char name[kCardTextSize];
  if (read_cardnum_and_name(card_no, name, error) != 0) {
    return Fail("read_cardnum_and_name", error);
  }
  printf("read_cardnum_and_name: card %s, holder %s\n", card_no, name);
  char exists[2]; /* "1" or "0" */
  if (cardno_exist(card_no, exists, error) != 0) {
    return Fail("cardno_exist", error);
  }
  printf("cardno_exist: %s\n", exists);

  printf("session complete\n");
  return 0;
}
