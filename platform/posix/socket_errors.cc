/*
 * Translates errno values with a single switch that keeps no state and makes no calls, so the
 * result depends only on the argument. Several errno values may share one result, which means the
 * errno cannot be recovered from it.
 */
#include "platform/posix/socket_errors.h"

#include <cerrno>

#include "platform/net.h"

namespace vx::platform::posix {

int WsaErrorFromErrno(int error) {
  switch (error) {
    case EINTR:
      return kWsaEintr;
    case EBADF:
      return kWsaEbadf;
    // Windows Sockets has one number for denied permission, so both errno values land on it.
    case EACCES:
    case EPERM:
      return kWsaEacces;
    case EFAULT:
      return kWsaEfault;
    case EINVAL:
      return kWsaEinval;
    // The per-process and the system-wide limit on open descriptors give the same result.
    case EMFILE:
    case ENFILE:
      return kWsaEmfile;
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, as on Linux, a second case label would be a duplicate
    // and fail to compile.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
      return kWsaEwouldblock;
    case EINPROGRESS:
      return kWsaEinprogress;
    case EALREADY:
      return kWsaEalready;
    case ENOTSOCK:
      return kWsaEnotsock;
    case EDESTADDRREQ:
      return kWsaEdestaddrreq;
    case EMSGSIZE:
      return kWsaEmsgsize;
    case EPROTOTYPE:
      return kWsaEprototype;
    case ENOPROTOOPT:
      return kWsaEnoprotoopt;
    case EPROTONOSUPPORT:
      return kWsaEprotonosupport;
    case ESOCKTNOSUPPORT:
      return kWsaEsocktnosupport;
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
      return kWsaEopnotsupp;
    case EPFNOSUPPORT:
      return kWsaEpfnosupport;
    case EAFNOSUPPORT:
      return kWsaEafnosupport;
    case EADDRINUSE:
      return kWsaEaddrinuse;
    case EADDRNOTAVAIL:
      return kWsaEaddrnotavail;
    case ENETDOWN:
      return kWsaEnetdown;
    case ENETUNREACH:
      return kWsaEnetunreach;
    case ENETRESET:
      return kWsaEnetreset;
    case ECONNABORTED:
      return kWsaEconnaborted;
    case ECONNRESET:
    case ECONNREFUSED:
      return kWsaEconnreset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaEnobufs;
    case EISCONN:
      return kWsaEisconn;
    case ENOTCONN:
      return kWsaEnotconn;
    case ESHUTDOWN:
    case EPIPE:
      return kWsaEshutdown;
    case ETIMEDOUT:
      return kWsaEtimedout;
    case EHOSTDOWN:
      return kWsaEhostdown;
    case EHOSTUNREACH:
      return kWsaEhostunreach;
    default:
      // For example, errno 5 comes back as 20005.
      return 20000 + error;
  }
}

}  // namespace vx::platform::posix
