" Template files of quilvaron-gen: the generator's three templates and *.qvt files (other
" .tmpl files keep the file type Vim gives them).
autocmd BufNewFile,BufRead resource.tmpl,provider.tmpl,resource_test.tmpl,*.qvt set filetype=quilvaron
