/*
 * Constructors that move the message into the base and keep EInOutError's code.
 */
#include <vcl/Exception.h>

#include <utility>

Exception::Exception(std::string Message) : FMessage(std::move(Message)) {}

EInOutError::EInOutError(int AErrorCode, std::string Message)
    : Exception(std::move(Message)), ErrorCode(AErrorCode) {}
