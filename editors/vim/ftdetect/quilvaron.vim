" Template files of quilvaron-gen.
autocmd BufNewFile,BufRead *.tmpl setfiletype quilvaron
