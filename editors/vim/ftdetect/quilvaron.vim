" Template files of quilvaron-gen (overriding any other file type for .tmpl).
autocmd BufNewFile,BufRead *.tmpl set filetype=quilvaron
