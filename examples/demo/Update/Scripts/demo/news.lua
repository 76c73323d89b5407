-- The news of the release: this is the content server's copy (run.sh packs it as release 2).
return { release = 2, text = 'downloaded from the content server' }
