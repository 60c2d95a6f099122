/*
 * HisSession: one session of a hospital information system (HIS) with
 * libvarnostandard, from the organisation's login to a card reading, through
 * JNA.
 *
 *   java -cp /usr/share/java/jna.jar HisSession.java \
 *       [--lib PATH] [ORG PASSWORD [RESULT_SIZE]]
 *
 * PATH is the library to load (default: the installed one). ORG and PASSWORD
 * are the organisation's account (default: the demo hospital of the
 * simulator's demo scenario). RESULT_SIZE is the size the reply buffers of
 * the business and settlement calls start with (default 4096); a small one
 * shows how a HIS retries when a reply does not fit.
 *
 * The library reads manifest.json beside its own file: that file names the
 * service this session talks to. Each step prints one line; the program
 * exits 0 when every step succeeded, and 1 with the library's error text as
 * soon as one failed.
 */

import com.sun.jna.Library;
import com.sun.jna.Native;
import java.io.PrintStream;
import java.nio.charset.Charset;
import java.util.Arrays;

public final class HisSession {
  /*
   * The exports this session calls. Every text is a byte array: JNA copies
   * it to the library and, for outputs, back, and the code page stays in the
   * program's hands instead of JNA's default.
   */
  public interface VarnoStandard extends Library {
    int authorization(byte[] org, byte[] password, byte[] error);

    int get_login_state(byte[] state, byte[] unused);

    int get_funid_list(byte[] org, byte[] password, byte[] list, byte[] error);

    int business_handle(byte[] request, int resultSize, byte[] result, byte[] error);

    int settle_handle(byte[] request, int resultSize, byte[] result, byte[] error);

    int read_cardnum_and_name(byte[] cardNo, byte[] name, byte[] error);

    int cardno_exist(byte[] cardNo, byte[] exists, byte[] error);
  }

  /* Sizes the header promises for outputs that come without a size: the
   * library never writes more than these, NUL included. */
  private static final int ERROR_SIZE = 4096;
  private static final int CARD_TEXT_SIZE = 4096;
  private static final int FUNID_LIST_SIZE = 65536;

  /* The start of the error text when a reply is larger than the buffer
   * given; the reply's length in bytes follows it. */
  private static final String INSUFFICIENT = "Insufficient output memory: return data's size:";

  /*
   * The code page the library speaks with this program. The library follows
   * the locale the JVM set from the environment (LANG, LC_ALL): under
   * zh_CN.GBK it reads and writes GBK, under zh_CN.UTF-8 UTF-8, and under
   * the C locale, where Java falls back to ASCII, UTF-8. "his_code_page" in
   * manifest.json overrides the locale; give the program the same name with
   * -Dvarno.codePage=NAME then.
   */
  private static Charset codePage() {
    final String chosen = System.getProperty("varno.codePage");
    if (chosen != null && !chosen.isEmpty())
      return Charset.forName(chosen);
    final String locale =
        System.getProperty("native.encoding", System.getProperty("sun.jnu.encoding", "UTF-8"));
    final Charset charset = Charset.forName(locale);
    return charset.name().equals("US-ASCII") ? Charset.forName("UTF-8") : charset;
  }

  private final VarnoStandard lib;
  private final Charset charset;
  private final PrintStream out;

  private HisSession(VarnoStandard lib, Charset charset) {
    this.lib = lib;
    this.charset = charset;
    // Printed in the same code page as the texts themselves.
    this.out = new PrintStream(System.out, true, charset);
  }

  static final class Failed extends Exception {
    private static final long serialVersionUID = 1L;

    Failed(String step, String text) {
      super(step + " failed: " + text);
    }
  }

  /* A text for the library: its bytes in the code page, and the NUL. */
  private byte[] encode(String text) {
    final byte[] bytes = text.getBytes(charset);
    return Arrays.copyOf(bytes, bytes.length + 1);
  }

  /* An output of the library, up to its NUL. */
  private String decode(byte[] buffer) {
    int end = 0;
    while (end < buffer.length && buffer[end] != 0) ++end;
    return new String(buffer, 0, end, charset);
  }

  /* The "flag" member of a JSON reply: "1" when the service did what was
   * asked, "0" when it refused (the reason is in "cause"). A real HIS reads
   * the reply with its JSON library; this finds the one member it needs. */
  private static String replyFlag(String reply) {
    int at = reply.indexOf("\"flag\"");
    if (at < 0)
      return "?";
    at += "\"flag\"".length();
    while (at < reply.length() && " :\"".indexOf(reply.charAt(at)) >= 0) ++at;
    return at < reply.length() ? reply.substring(at, at + 1) : "?";
  }

  interface Poster {
    int post(byte[] request, int resultSize, byte[] result, byte[] error);
  }

  /* Posts `request` with business_handle or settle_handle. When the reply
   * does not fit the buffer, the library keeps it and says how long it is;
   * the same request text posted again with a larger buffer receives that
   * kept reply, so the service does not act twice (a settlement is not
   * booked twice). */
  private String post(String step, Poster function, String request, int size) throws Failed {
    final byte[] text = encode(request);
    final byte[] error = new byte[ERROR_SIZE];
    for (;;) {
      final byte[] result = new byte[size];
      if (function.post(text, size, result, error) == 0)
        return decode(result);
      final String why = decode(error);
      if (!why.startsWith(INSUFFICIENT))
        throw new Failed(step, why);
      // The reply's length, and one byte for its NUL.
      size = Integer.parseInt(why.substring(INSUFFICIENT.length()).trim()) + 1;
      out.println("  reply of " + (size - 1) + " bytes did not fit; asking again with room for it");
    }
  }

  private void run(String org, String password, int resultSize) throws Failed {
    final byte[] error = new byte[ERROR_SIZE];

    // 1. The organisation logs in, then the operator, as the organisation's
    // auth mode asks (the demo hospital needs no operator dialog).
    if (lib.authorization(encode(org), encode(password), error) != 0) {
      throw new Failed("authorization", decode(error));
    }
    final byte[] state = new byte[2]; // "1" or "0"
    lib.get_login_state(state, null);
    out.println("authorization: ok, logged in: " + decode(state));

    // 2. The functions this organisation may call, each followed by "|".
    final byte[] funids = new byte[FUNID_LIST_SIZE];
    if (lib.get_funid_list(encode(org), encode(password), funids, error) != 0) {
      throw new Failed("get_funid_list", decode(error));
    }
    out.println("get_funid_list: " + decode(funids));

    // 3. A business request: an outpatient registration. "usr" and "pwd" are
    // the organisation's account again (the library logs in with them when
    // nobody is logged in); "data" is what the function takes. A real HIS
    // builds this text with its JSON library, which escapes what it must.
    // The Chinese texts are written as escapes, so that the file compiles
    // the same under every locale (javac reads a source file in the
    // locale's code page unless told otherwise).
    final String holder = "\u6797\u5fd7\u5f3a";
    final String account = "\"usr\":\"" + org + "\",\"pwd\":\"" + password + "\"";
    String reply = post("business_handle", lib::business_handle,
        "{\"funid\":\"yb04.01.01.01\"," + account
            + ",\"data\":{\"aaz500\":\"D20000002\",\"aac003\":\"" + holder + "\","
            + "\"akf001\":\"\u5185\u79d1\u95e8\u8bca\",\"aka130\":\"11\"}}",
        resultSize);
    out.println("business_handle: flag " + replyFlag(reply) + ", reply " + reply);
    if (!replyFlag(reply).equals("1")) {
      throw new Failed("business_handle", "the service refused it");
    }

    // 4. Its settlement. The library signs it and posts it once, on a
    // connection of its own. When no answer came back, the error text says
    // "outcome unknown": the service may have booked it, so the HIS must ask
    // before it settles again.
    try {
      reply = post("settle_handle", lib::settle_handle,
          "{\"funid\":\"yb04.07.01.04\"," + account
              + ",\"data\":{\"aaz500\":\"D20000002\",\"aac003\":\"" + holder + "\","
              + "\"akc264\":\"128.50\"}}",
          resultSize);
    } catch (Failed failure) {
      if (failure.getMessage().contains("(outcome unknown)")) {
        System.err.println("settlement may have been booked: check before settling again");
      }
      throw failure;
    }
    out.println("settle_handle: flag " + replyFlag(reply) + ", reply " + reply);
    if (!replyFlag(reply).equals("1")) {
      throw new Failed("settle_handle", "the service refused it");
    }

    // 5. The insurance card in the reader: its number and holder, then
    // whether the service knows that card. The reader's driver libraries lie
    // beside libvarnostandard.
    final byte[] cardNo = new byte[CARD_TEXT_SIZE];
    final byte[] name = new byte[CARD_TEXT_SIZE];
    if (lib.read_cardnum_and_name(cardNo, name, error) != 0) {
      throw new Failed("read_cardnum_and_name", decode(error));
    }
    out.println("read_cardnum_and_name: card " + decode(cardNo) + ", holder " + decode(name));
    final byte[] exists = new byte[2]; // "1" or "0"
    if (lib.cardno_exist(encode(decode(cardNo)), exists, error) != 0) {
      throw new Failed("cardno_exist", decode(error));
    }
    out.println("cardno_exist: " + decode(exists));
  }

  /* Where the package installs the library for this machine's
   * architecture. */
  private static String installedLibrary() {
    final String arch = System.getProperty("os.arch");
    final String multiarch = arch.equals("aarch64") ? "aarch64-linux-gnu"
        : arch.equals("x86") || arch.equals("i386") ? "i386-linux-gnu"
                                                    : "x86_64-linux-gnu";
    return "/usr/lib/" + multiarch + "/varno/libvarnostandard.so";
  }

  private static int usage(String text) {
    System.err.println(text);
    System.err.println("usage: HisSession [--lib PATH] [ORG PASSWORD [RESULT_SIZE]]");
    return 2;
  }

  private static int session(String[] args) {
    String path = installedLibrary();
    int first = 0;
    if (args.length >= 2 && args[0].equals("--lib")) {
      path = args[1];
      first = 2;
    }
    final String[] account = Arrays.copyOfRange(args, first, args.length);
    if (account.length != 0 && account.length != 2 && account.length != 3) {
      return usage("give ORG and PASSWORD, and optionally RESULT_SIZE");
    }
    final String org = account.length >= 2 ? account[0] : "demo_hospital";
    final String password = account.length >= 2 ? account[1] : "demo123";
    int resultSize = 4096;
    try {
      if (account.length == 3)
        resultSize = Integer.parseInt(account[2]);
    } catch (NumberFormatException e) {
      resultSize = 0;
    }
    if (resultSize < 1)
      return usage("RESULT_SIZE must be a positive number");

    // Loaded once for the whole process and kept: the login state lives in
    // the library. By its full path, so that no other copy is picked up.
    final VarnoStandard lib = Native.load(path, VarnoStandard.class);
    try {
      new HisSession(lib, codePage()).run(org, password, resultSize);
    } catch (Failed failure) {
      System.err.println(failure.getMessage());
      return 1;
    }
    System.out.println("session complete");
    return 0;
  }

  public static void main(String[] args) {
    System.exit(session(args));
  }
}
