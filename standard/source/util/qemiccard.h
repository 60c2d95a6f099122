#ifndef STANDARD_SOURCE_UTIL_QEMICCARD_H_
#define STANDARD_SOURCE_UTIL_QEMICCARD_H_

#include <array>
#include <string>

namespace comm {
namespace config {
class ManagerConfig;
}  // namespace config
}  // namespace comm

namespace varno {

// Device code of the reader model named by the `device_type` setting; 12 for
// any text that is not a known model, the empty text included.
int DeviceCode(const std::string& device_type);
// PSAM slot number of the `slot` setting ("0x01" to "0x04"); 1 for any other
// text.
int SlotNumber(const std::string& slot);

// The bridge to the card reader's driver libraries libfzyktclient.so,
// libfjinterFace.so and libDesAlgo.so. Nothing is linked: every operation
// loads the library it needs by file name (from the library directory first,
// then by the system's search), looks the function up by name and calls it;
// a missing library or function is a failed call. A library once loaded stays
// loaded for the life of the process, since a driver that holds an open
// device must not be unloaded under it.
//
// Every reading opens the reader before and closes it after. The drivers
// speak the locale's character set; every text they give comes out in the
// HIS's code page (his_code_page when it is set), like every other text of
// the library. Texts handed in (the settings) go to them as they are. Plain
// value; borrows the configuration. Any thread: each operation holds the
// process's one reader lock from start to end, so readings of several
// threads follow one another and never interleave on the device.
class QemIcCard {
 public:
  // Libraries from the directory of this library. `config` must outlive this
  // object.
  explicit QemIcCard(const comm::config::ManagerConfig& config);
  // Libraries from `library_dir` (ending in "/"; empty: the system's search
  // only).
  QemIcCard(const comm::config::ManagerConfig& config, std::string library_dir);

  const comm::config::ManagerConfig& config() const { return config_; }

  // Opening fails with "SSC_Open failed:" and the driver's text, closing with
  // "SSC_Close error:" and the driver's text.
  bool SSC_Open(std::string* error) const;
  bool SSC_Close(std::string* error) const;

  // The card number. A failing read leaves the driver's own error text
  // (empty when the library or function is missing).
  bool ReadCardNo(std::string* card, std::string* error) const;
  // The PSAM number through the standard reader; any failure is
  // "SSC_GetPSAMID failed", or the close error when closing fails too.
  bool SSC_GetPSAMID(std::string* psam, std::string* error) const;
  // Device and PSAM numbers, deciphered, and the binding kind as a signed
  // decimal text, through the `3rd_card` reader.
  bool GetDevAndPSAMID(std::string* device, std::string* psam,
                       std::string* kind, std::string* error) const;
  // Deciphers binding data piece by piece (8 characters each; a shorter rest
  // is ignored) with the `reader_des_key` setting.
  bool DecryptBindText(const std::string& text, std::string* result,
                       std::string* error) const;
  // The standard reader's card identification; `spare` is filled but means
  // nothing to anyone.
  bool SSC_ReadCardIdentifier(std::string* spare, std::string* card,
                              std::string* identifier,
                              std::string* error) const;
  // The standard reader's holder data: outputs[3] is the card number and
  // outputs[6] the name.
  bool SSC_GetCardInfo(std::array<std::string, 12>* outputs,
                       std::string* error) const;
  // The `3rd_card` reader's basic data; `fourth` means nothing to anyone.
  bool ReadCardBasic(std::string* identifier, std::string* card,
                     std::string* name, std::string* fourth,
                     std::string* error) const;

  // Device and PSAM numbers from the configured reader: both from the
  // `3rd_card` reader, only the PSAM number from the standard reader (the
  // device number is then empty).
  bool ReadDeviceAndPsam(std::string* device, std::string* psam,
                         std::string* error) const;

 private:
  // Looks `function` up in `library`, loading the library when needed; null
  // when either is missing, with `why` (when given) saying which and why.
  void* Function(const char* library, const char* function,
                 std::string* why = nullptr) const;
  // Closes the reader without looking at the outcome.
  void CloseQuietly() const;

  const comm::config::ManagerConfig& config_;
  std::string libraryDir_;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_UTIL_QEMICCARD_H_
