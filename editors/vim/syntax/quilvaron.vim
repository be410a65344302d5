" Vim syntax file for quilvaron-gen templates: actions between {{ and }} (with - trim
" markers), comments, strings, raw strings, character constants, numbers, keywords, variables,
" fields, functions and pipes. The text around the actions is left as plain text.
if exists("b:current_syntax")
  finish
endif

syn case match

" No keepend: a "}}" inside a string or raw string belongs to the string, not to the action.
syn region quilvaronAction matchgroup=quilvaronDelimiter start="{{\(-\ze[ \t\r\n]\)\?" end="\([ \t\r\n]\zs-\)\?}}"
      \ contains=quilvaronString,quilvaronRawString,quilvaronCharacter,quilvaronNumber,quilvaronKeyword,
      \quilvaronConstant,quilvaronVariable,quilvaronField,quilvaronBuiltin,quilvaronFunction,quilvaronOperator
" Defined after the action so that at "{{/*" and "{{- /*", where both could start, the comment
" wins (of items starting at one place the last defined is taken).
syn region quilvaronComment matchgroup=quilvaronDelimiter start="{{\(- \)\?/\*" end="\*/\( -\)\?}}" keepend

syn region quilvaronString start=+"+ skip=+\\\\\|\\"+ end=+"\|$+ contained contains=quilvaronEscape,quilvaronVerb
syn match quilvaronEscape "\\\([abfnrtv\\"']\|x\x\{2}\|u\x\{4}\|U\x\{8}\|\o\{3}\)" contained
syn match quilvaronVerb "%\(%\|[-+# 0]*\(\[\d\+\]\)\=\(\d\+\|\*\)\=\(\.\(\[\d\+\]\)\=\(\d\+\|\*\)\=\)\=\(\[\d\+\]\)\=\a\)" contained
syn region quilvaronRawString start=+`+ end=+`+ contained
syn match quilvaronCharacter "'\(\\.[^']*\|[^'\\]\)'" contained
" A sign stands before the word start of the digits ("-3": "-" is not a word character).
syn match quilvaronNumber "[-+]\=\<\(0[xX][0-9a-fA-F_.]*\([pP][-+]\=[0-9_]\+\)\=\|0[oObB][0-9_]\+\|\d[0-9_]*\(\.[0-9_]*\)\=\([eE][-+]\=[0-9_]\+\)\=\)i\=\>" contained
syn keyword quilvaronKeyword if else end range with define template block contained
syn keyword quilvaronConstant nil true false contained
syn match quilvaronVariable "\$\w*" contained
syn match quilvaronField "\.\h\w*" contained
syn keyword quilvaronBuiltin and call eq ge gt html index js le len lt ne not or print printf println slice urlquery contained
syn match quilvaronFunction "\<\h\w*\>" contained contains=quilvaronKeyword,quilvaronConstant,quilvaronBuiltin
syn match quilvaronOperator ":=\|=\||" contained

hi def link quilvaronDelimiter PreProc
hi def link quilvaronComment Comment
hi def link quilvaronString String
hi def link quilvaronRawString String
hi def link quilvaronEscape SpecialChar
hi def link quilvaronVerb Special
hi def link quilvaronCharacter Character
hi def link quilvaronNumber Number
hi def link quilvaronKeyword Statement
hi def link quilvaronConstant Constant
hi def link quilvaronVariable Identifier
hi def link quilvaronField Identifier
hi def link quilvaronBuiltin Function
hi def link quilvaronFunction Function
hi def link quilvaronOperator Operator

let b:current_syntax = "quilvaron"
