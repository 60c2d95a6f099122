#ifndef COMMON_PLATFORM_LOADED_LIBRARIES_H_
#define COMMON_PLATFORM_LOADED_LIBRARIES_H_

#include "common/platform/library.h"

// The libraries libvarnostandard loads by name when it needs them, and the
// functions it takes from each. `varnoctl doctor` looks for the same ones, so
// both read the names here.

namespace comm {
namespace platform {

// The card reader's drivers, which come with the reader.
constexpr char kReaderDeviceLibrary[] = VARNO_LIBRARY_FILE("fzyktclient");
constexpr char kReaderOpenDevice[] = "ykt_opendevice";
constexpr char kReaderCloseDevice[] = "ykt_closedevice";
constexpr char kReaderGetBindInfo[] = "ykt_GetBindInfo";
constexpr char kReaderReadIdentifier[] = "ykt_readopencardidentifier_local";
constexpr char kReaderReadCardInfo[] = "ykt_readopencardinfo_local";
constexpr char kReaderReadCardBas[] = "ykt_ReadCardBas";

constexpr char kReaderCardLibrary[] = VARNO_LIBRARY_FILE("fjinterFace");
constexpr char kReaderGetCardNo[] = "SSSE_GetYKTCardno";
constexpr char kReaderGetPsamId[] = "stGetPSAMID";

constexpr char kReaderDesLibrary[] = VARNO_LIBRARY_FILE("DesAlgo");
constexpr char kReaderTripleDes[] = "TrippleDES";

// The certificate library of this project, beside the library.
constexpr char kCertificateLibrary[] = VARNO_LIBRARY_FILE("qem-certificate");
constexpr char kCertificateFunction[] = "EcTransInnerEx";

}  // namespace platform
}  // namespace comm

#endif  // COMMON_PLATFORM_LOADED_LIBRARIES_H_
