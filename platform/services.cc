// The service slots of the platform interfaces; see platform/service.h.
#include "platform/connection.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/ftp_client.h"
#include "platform/http_client.h"
#include "platform/icmp.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/lz.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/runnable.h"
#include "platform/shell.h"
#include "platform/signature.h"
#include "platform/staging.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/unzip.h"
#include "platform/version_resource.h"
#include "platform/zip_directory.h"

namespace vx::platform {
namespace {

// Until a front end supplies its keyboard, no key is held.
class NoKeys : public Keyboard {
 public:
  bool ShiftHeld() override { return false; }
  bool CtrlHeld() override { return false; }
};
// Defined ahead of the slots because g_keys takes its address as its initial instance; static
// storage keeps it alive for the whole process, as a slot does not own what it holds.
NoKeys g_no_keys;

// constinit makes the compiler reject a slot that would need code to run at startup, so a slot can
// be filled or read even while other files' static objects are being constructed. The text is only
// used by Get when the slot is empty: here it would print "vxupdate: no file system service is
// installed" and abort.
constinit ServiceSlot<FileSystem> g_files{"file system"};
constinit ServiceSlot<System> g_sys{"system"};
// The only slot here with an initial instance, so Keys() works before anything is installed. The
// first Exchange returns &g_no_keys, which a ScopedService then puts back.
constinit ServiceSlot<Keyboard> g_keys{"keyboard", &g_no_keys};
constinit ServiceSlot<Registry> g_reg{"registry"};
constinit ServiceSlot<Digests> g_digest{"digest"};
// Internal linkage keeps this slot apart from the object of the same name in the POSIX version
// resource code, which is the instance installed into it.
constinit ServiceSlot<VersionResources> g_versions{"version resource"};
constinit ServiceSlot<ShellServices> g_shell{"shell"};
constinit ServiceSlot<LibraryLoader> g_libraries{"library loader"};
constinit ServiceSlot<LzExpander> g_lz{"LZ expansion"};
constinit ServiceSlot<ConnectionState> g_connection{"connection state"};
constinit ServiceSlot<HttpClient> g_http{"HTTP client"};
constinit ServiceSlot<UrlCache> g_cache{"URL cache"};
constinit ServiceSlot<Network> g_net{"network"};
constinit ServiceSlot<FtpClient> g_ftp{"FTP client"};
constinit ServiceSlot<IniFiles> g_ini{"INI file"};
constinit ServiceSlot<EchoService> g_echo{"ICMP echo"};
constinit ServiceSlot<UnzipProgram> g_unzip{"unzip program"};
constinit ServiceSlot<SignatureVerifier> g_signatures{"signature"};
constinit ServiceSlot<RunnableFiles> g_runnable{"run bits"};
constinit ServiceSlot<ZipDirectoryReader> g_zip_directory{"zip directory reader"};
constinit ServiceSlot<ExtractionStaging> g_staging{"extraction staging"};
constinit ServiceSlot<Terminal> g_terminal{"terminal"};

}  // namespace

// The slot is read anew on each call, so a replacement takes effect from the next call; a
// reference kept from earlier still points to the replaced instance.
FileSystem& Files() { return g_files.Get(); }
// Hands out the slot without looking inside, so unlike Files() it can be called while the slot is
// empty, as an installer must.
ServiceSlot<FileSystem>& FilesSlot() { return g_files; }
System& Sys() { return g_sys.Get(); }
ServiceSlot<System>& SysSlot() { return g_sys; }
Keyboard& Keys() { return g_keys.Get(); }
ServiceSlot<Keyboard>& KeysSlot() { return g_keys; }
Registry& Reg() { return g_reg.Get(); }
ServiceSlot<Registry>& RegSlot() { return g_reg; }
Digests& Digest() { return g_digest.Get(); }
ServiceSlot<Digests>& DigestSlot() { return g_digest; }
VersionResources& Versions() { return g_versions.Get(); }
ServiceSlot<VersionResources>& VersionsSlot() { return g_versions; }
ShellServices& Shell() { return g_shell.Get(); }
ServiceSlot<ShellServices>& ShellSlot() { return g_shell; }
LibraryLoader& Libraries() { return g_libraries.Get(); }
ServiceSlot<LibraryLoader>& LibrariesSlot() { return g_libraries; }
LzExpander& Lz() { return g_lz.Get(); }
ServiceSlot<LzExpander>& LzSlot() { return g_lz; }
ConnectionState& Connection() { return g_connection.Get(); }
ServiceSlot<ConnectionState>& ConnectionSlot() { return g_connection; }
HttpClient& Http() { return g_http.Get(); }
ServiceSlot<HttpClient>& HttpSlot() { return g_http; }
UrlCache& Cache() { return g_cache.Get(); }
ServiceSlot<UrlCache>& CacheSlot() { return g_cache; }
Network& Net() { return g_net.Get(); }
ServiceSlot<Network>& NetSlot() { return g_net; }
FtpClient& Ftp() { return g_ftp.Get(); }
ServiceSlot<FtpClient>& FtpSlot() { return g_ftp; }
IniFiles& Ini() { return g_ini.Get(); }
ServiceSlot<IniFiles>& IniSlot() { return g_ini; }
EchoService& Echo() { return g_echo.Get(); }
ServiceSlot<EchoService>& EchoSlot() { return g_echo; }
UnzipProgram& Unzip() { return g_unzip.Get(); }
ServiceSlot<UnzipProgram>& UnzipSlot() { return g_unzip; }
// Stops the process when no verifier is installed; an installed one whose library cannot be used
// is reported separately, by a null NewCheck.
SignatureVerifier& Signatures() { return g_signatures.Get(); }
ServiceSlot<SignatureVerifier>& SignaturesSlot() { return g_signatures; }
RunnableFiles& Runnable() { return g_runnable.Get(); }
ServiceSlot<RunnableFiles>& RunnableSlot() { return g_runnable; }
ZipDirectoryReader& ZipDirectory() { return g_zip_directory.Get(); }
ServiceSlot<ZipDirectoryReader>& ZipDirectorySlot() { return g_zip_directory; }
ExtractionStaging& Staging() { return g_staging.Get(); }
ServiceSlot<ExtractionStaging>& StagingSlot() { return g_staging; }
Terminal& Term() { return g_terminal.Get(); }
// A ScopedService on a slot that is still empty puts null back at its end, so Term() aborts again
// afterwards.
ServiceSlot<Terminal>& TermSlot() { return g_terminal; }

}  // namespace vx::platform
