// Tokens of content streams, shared by the content interpreter and the inline image reader.
#pragma once

#include <cstddef>

#include "Base.h"

// Content text, shared by the interpreter and the inline image reader: white space bytes (0, 9,
// 10, 12, 13, 32) and the next token at `position` (empty at the end). Literal strings run to
// their matching parenthesis (a backslash escapes the next byte), hexadecimal strings to the
// first ">", and "'", "[" and "]" stand alone; a "%" outside a string starts a comment that
// runs to the end of its line and counts as white space. With
// `dictionaryBrackets`, "<" also takes the ">" bytes right after the first ">", so that
// "<< ... >>" of an inline image dictionary is one token.
bool IsContentWhite(char c);
ByteView NextContentToken(ByteView text, size_t& position, bool dictionaryBrackets = false);
