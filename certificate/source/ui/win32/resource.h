#ifndef CERTIFICATE_SOURCE_UI_WIN32_RESOURCE_H_
#define CERTIFICATE_SOURCE_UI_WIN32_RESOURCE_H_

// The resource identifiers of qem-certificate-ui.dll, shared by the resource
// script and the dialog's code.

#define IDB_QR_PICTURE 101
#define IDD_QR_GETTER 103
#define IDC_QR_CODE 1001
#define IDC_QR_LABEL 1002
#define IDC_QR_PICTURE 1003

#endif  // CERTIFICATE_SOURCE_UI_WIN32_RESOURCE_H_
