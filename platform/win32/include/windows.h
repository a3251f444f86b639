// The Win32 subset this system is written against, provided on POSIX.
//
// This is the one way into the layer for code that speaks Win32 (comm/ and the VCL layer): the
// names, signatures, constants and error codes are Win32's, written from its documentation, so the
// code above reads as ordinary Win32 code. Only what that code calls, plus what its tests need, is
// here. Extensions that only this platform has live in namespace win32ext, one header per
// audience: the queue's hooks for another event loop (win32ext/message_pump.h), the COM port map
// (win32ext/port_map.h), and, in the testing library, faults on demand and the debug-output sink
// (win32ext/faults.h, win32ext/observation.h).
//
// Every function sets the calling thread's last error on failure, as Win32 documents for it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Basic types. Win32 sizes on LP64: DWORD and LONG stay 32 bits; pointer-sized types follow the
// pointer.
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using CHAR = char;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HANDLE = void*;
using HLOCAL = void*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using LPBOOL = BOOL*;
using PHANDLE = HANDLE*;

struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct HMENU__;
using HMENU = HMENU__*;

#define WINAPI
#define CALLBACK

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD MAXDWORD = 0xFFFFFFFF;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct POINT {
  LONG x;
  LONG y;
};

// ---------------------------------------------------------------------------------------------
// Error codes (the subset this system meets).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_BAD_COMMAND = 22;
constexpr DWORD ERROR_CRC = 23;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);

// ---------------------------------------------------------------------------------------------
// Kernel objects, handles and waits.
BOOL WINAPI CloseHandle(HANDLE hObject);

// Events are private to the process: a named one fails with ERROR_NOT_SUPPORTED.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                           BOOL bInitialState, LPCSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Waitable: events and thread handles. A time-out of 0 only looks; INFINITE never times out.
// Of several signalled handles the lowest index is reported and only that object is consumed
// (an auto-reset event resets). bWaitAll TRUE is not offered: it fails with ERROR_NOT_SUPPORTED.
// A closed, unknown or non-waitable handle fails the wait with ERROR_INVALID_HANDLE; closing a
// handle another thread waits on leaves that wait running on the object.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds);
void WINAPI Sleep(DWORD dwMilliseconds);

// ---------------------------------------------------------------------------------------------
// Threads.
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID lpThreadParameter);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The thread runs detached: its handle (signalled when the thread has ended) and exit code
// outlive it until CloseHandle, and nothing ever joins it. The id is the OS thread id; it is
// known, and returned, before the call returns, also for a suspended thread.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId);
DWORD WINAPI ResumeThread(HANDLE hThread);
DWORD WINAPI GetCurrentThreadId();
// Priorities become nice values relative to the thread's own at its start (IDLE +19, LOWEST
// +10, BELOW_NORMAL +5, ABOVE_NORMAL -5, HIGHEST -10, TIME_CRITICAL -20). Where the OS refuses
// (raising needs privileges), the priority is recorded only: the call still succeeds,
// GetThreadPriority reports what was asked, win32ext::thread_priority_applied tells the two
// apart. A value outside Win32's seven fails with ERROR_INVALID_PARAMETER.
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// A thread cannot be killed safely on POSIX, so TerminateThread abandons it soundly instead:
// the thread is marked terminated, its exit code set and its handle signalled at once (its
// waiters proceed), and its queue stops taking messages. If it is blocked in any blocking call
// of this layer (the waits, Sleep, GetMessageA, PeekMessageA, MsgWaitForMultipleObjects, a
// waiting GetOverlappedResult, a ReadFile or WriteFile waiting on a port opened without
// FILE_FLAG_OVERLAPPED) it is woken there; from then on, at its next entry into, or wake
// from, any of them it parks for good: it sleeps on a wait nothing signals, holds no lock of the
// layer, uses no CPU, and never returns into its caller's code, which may touch state its owner
// has freed meanwhile. Code that runs without calling the layer runs on until it does. The OS
// thread and what its stack holds are reclaimed with the process. A thread that terminates
// itself parks inside this call.
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode);
DWORD WINAPI GetThreadId(HANDLE Thread);

// ---------------------------------------------------------------------------------------------
// Local heap.
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Fixed blocks only (LMEM_FIXED, LMEM_ZEROINIT, LPTR); other flags fail with
// ERROR_INVALID_PARAMETER. Failure returns null with ERROR_NOT_ENOUGH_MEMORY. Any thread may free
// a block. LocalFree returns null; given a pointer that is not a live block (freed already, or
// never allocated here) it returns it and fails with ERROR_INVALID_HANDLE, touching no memory.
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL WINAPI LocalFree(HLOCAL hMem);
// The size LocalAlloc was asked for; 0 with ERROR_INVALID_HANDLE for what is not a live block.
SIZE_T WINAPI LocalSize(HLOCAL hMem);

// ---------------------------------------------------------------------------------------------
// Messages and windows.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  void* hIcon;
  void* hCursor;
  void* hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// What WM_NCCREATE and WM_CREATE point to: CreateWindowExA's arguments.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

// What WM_NCCALCSIZE (wParam FALSE) points to: the window's rectangle, which the procedure may
// change into its client area.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_RAWINPUT = 0x0400;
constexpr DWORD QS_ALLINPUT = 0x04FF;

// Windows here are message-only: a record of owner thread, procedure and user data, whose
// posted messages and timer ticks go to the owner's queue. CreateWindowExA gives the calling
// thread a queue if it has none and, before it returns, sends the window WM_NCCREATE (FALSE fails
// the creation), WM_NCCALCSIZE (wParam FALSE, a RECT of the arguments) and WM_CREATE (-1 destroys
// the window and fails the creation), the first and last with a CREATESTRUCTA of its arguments;
// DefWindowProcA answers TRUE to WM_NCCREATE. Only the owner destroys a window (another thread
// gets ERROR_ACCESS_DENIED); DestroyWindow sends WM_DESTROY and WM_NCDESTROY and kills its
// timers. The windows of a thread go when it ends. HWND values are never
// reused. SendMessageA calls the procedure directly on the owner thread; from another thread it
// fails with ERROR_NOT_SUPPORTED.
unsigned short WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam);
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);

// A thread's queue exists from its first PeekMessageA or GetMessageA (or window, timer, or
// win32ext queue hook) until the thread ends; PostThreadMessageA outside that time fails with
// ERROR_INVALID_THREAD_ID. Any thread may post. Messages are taken in posting order; a queue
// holds at most 10000 posted messages, beyond which posts fail with ERROR_NOT_ENOUGH_QUOTA.
// PostMessageA to a window that does not exist (or whose owner ended) fails with
// ERROR_INVALID_WINDOW_HANDLE; with a null window it posts a thread message to the caller.
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Take from the calling thread's queue, in this order: posted messages, then the quit request
// of PostQuitMessage (whatever the filter), then the tick of the timer due first. The window
// filter: null takes every window's and thread messages, HWND(-1) thread messages only, a window
// only that window's; min and max both 0 take every message number. A tick taken with PM_REMOVE
// starts the timer's next interval; PM_NOREMOVE leaves it pending. GetMessageA sleeps until
// something matches, returns 0 for WM_QUIT and -1 for an unknown filter window.
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg);
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// There is no keyboard input to translate: does nothing and returns FALSE.
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
// Calls the window's procedure, or the TIMERPROC a WM_TIMER carries; a thread message (no
// window) goes nowhere and returns 0.
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
void WINAPI PostQuitMessage(int nExitCode);
// Waits on up to 63 handles and the calling thread's queue. The handles come first (lowest
// signalled index wins); the result is WAIT_OBJECT_0 + nCount when the queue holds input that
// dwWakeMask names: QS_POSTMESSAGE or QS_ALLPOSTMESSAGE for posted messages and the quit
// request, QS_TIMER for a due tick, so both QS_ALLINPUT and its old value 0xFF wake on either.
// Input counts whether or not an earlier PeekMessageA has seen it, so a message left in the
// queue ends the wait at once. fWaitAll TRUE fails with ERROR_NOT_SUPPORTED.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                       DWORD dwMilliseconds, DWORD dwWakeMask);

// A timer belongs to the queue of the window's owner (or, with a null window, the caller's; Win32
// then makes up the id and returns it). Its WM_TIMER is made up only when no posted message
// matching the filter waits, so posted messages always go first; there is at most one pending
// tick per timer, and the next interval counts from the tick taken, so late ticks never pile up.
// Intervals are clamped to Win32's 10 ms .. 0x7FFFFFFF ms. Setting an existing (window, id)
// restarts it.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Formats into lpOut, which must hold 1024 bytes: the output is cut at 1023 characters and
// always terminated. Returns the number of characters stored, without the NUL. Conversions:
// %c %d %i %u %x %X %s %%, flags - 0 #, a width and a precision; the size prefix l (32 bits, as
// in Win32, also on LP64), h (16 bits) and I64. An unknown conversion stands for its letter.
int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
int wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);

// Font character sets (GDI's LOGFONT lfCharSet values), which the VCL's TFont.Charset takes.
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;

// ---------------------------------------------------------------------------------------------
// Clock, debug output and system texts.
// Milliseconds of a monotonic clock, wrapping at 2^32; win32ext::set_time_origin moves it.
DWORD WINAPI timeGetTime();
// Milliseconds of the same clock at the system timer's resolution (a few ms), wrapping at 2^32
// and moved by set_time_origin alike: cheaper to read, and what a posted message's time is.
DWORD WINAPI GetTickCount();
// As on Windows, where only a debugger sees it: silent unless QUORVANT_DEBUG_OUTPUT is "-"
// (standard error) or names a file to append to, each string then on a line of its own (one that
// ends in a line break gets no second one) and written whole when several threads write at once.
// Always kept, unchanged, in the sink win32ext::debug_output reads. Any thread may call it.
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr WORD MAKELANGID(WORD primary, WORD sub) {
  return static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary));
}

// System texts only: FORMAT_MESSAGE_FROM_SYSTEM is required (FROM_STRING and FROM_HMODULE fail
// with ERROR_INVALID_PARAMETER), in US English (language 0, 0x0400 or 0x0409; others fail with
// ERROR_RESOURCE_LANG_NOT_FOUND). The text ends in CR LF as Windows gives it. A code without text
// fails with ERROR_MR_MID_NOT_FOUND; without FORMAT_MESSAGE_ALLOCATE_BUFFER, a buffer of nSize
// characters too small for the text and its NUL fails with ERROR_INSUFFICIENT_BUFFER. With it,
// lpBuffer is the address of a pointer that receives a block for LocalFree (at least nSize
// bytes); on failure the pointer is set to null. Returns the characters stored, without the NUL.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

// ---------------------------------------------------------------------------------------------
// Files and serial devices.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
constexpr DWORD FILE_TYPE_DISK = 0x0001;
constexpr DWORD FILE_TYPE_CHAR = 0x0002;
constexpr DWORD FILE_TYPE_PIPE = 0x0003;

struct OVERLAPPED {
  ULONG_PTR Internal;      // status of the request: STATUS_PENDING while it runs
  ULONG_PTR InternalHigh;  // bytes transferred
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    } s;
    PVOID Pointer;
  } u;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
constexpr ULONG_PTR STATUS_PENDING = 0x00000103;

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
DWORD WINAPI GetFileType(HANDLE hFile);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
BOOL WINAPI CancelIo(HANDLE hFile);

// Device control block: the layout Win32 documents, flag word bit fields from bit 0 upwards.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
using LPDCB = DCB*;
static_assert(sizeof(DCB) == 28, "DCB must have Win32's layout");

constexpr DWORD CBR_110 = 110;
constexpr DWORD CBR_300 = 300;
constexpr DWORD CBR_600 = 600;
constexpr DWORD CBR_1200 = 1200;
constexpr DWORD CBR_2400 = 2400;
constexpr DWORD CBR_4800 = 4800;
constexpr DWORD CBR_9600 = 9600;
constexpr DWORD CBR_14400 = 14400;
constexpr DWORD CBR_19200 = 19200;
constexpr DWORD CBR_38400 = 38400;
constexpr DWORD CBR_56000 = 56000;
constexpr DWORD CBR_57600 = 57600;
constexpr DWORD CBR_115200 = 115200;
constexpr DWORD CBR_128000 = 128000;
constexpr DWORD CBR_256000 = 256000;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;

constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

constexpr DWORD DTR_CONTROL_DISABLE = 0x00;
constexpr DWORD DTR_CONTROL_ENABLE = 0x01;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 0x02;
constexpr DWORD RTS_CONTROL_DISABLE = 0x00;
constexpr DWORD RTS_CONTROL_ENABLE = 0x01;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 0x02;
constexpr DWORD RTS_CONTROL_TOGGLE = 0x03;

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};
using LPCOMSTAT = COMSTAT*;

constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_RXFLAG = 0x0002;
constexpr DWORD EV_TXEMPTY = 0x0004;
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_DSR = 0x0010;
constexpr DWORD EV_RLSD = 0x0020;
constexpr DWORD EV_BREAK = 0x0040;
constexpr DWORD EV_ERR = 0x0080;
constexpr DWORD EV_RING = 0x0100;
constexpr DWORD EV_PERR = 0x0200;
constexpr DWORD EV_RX80FULL = 0x0400;
constexpr DWORD EV_EVENT1 = 0x0800;
constexpr DWORD EV_EVENT2 = 0x1000;

constexpr DWORD CE_RXOVER = 0x0001;
constexpr DWORD CE_OVERRUN = 0x0002;
constexpr DWORD CE_RXPARITY = 0x0004;
constexpr DWORD CE_FRAME = 0x0008;
constexpr DWORD CE_BREAK = 0x0010;

constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL WINAPI GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL WINAPI SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags);
