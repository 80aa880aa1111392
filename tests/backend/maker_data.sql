-- What the maker has put in by the time machines run: a minimum, releases of
-- this application and of another one, installers, files of both machines,
-- error reports of both machines and a size limit of the maker's own for
-- "hpr"; and slips, the bucket "hpr" made public and given another content
-- type, which applying the kit again must take back. Loaded by the cluster's
-- superuser before the kit is applied once more and the access-rule cases run.
\set ON_ERROR_STOP on
update public.application set required_min_version = 41 where name = 'vedurix-uploader';
insert into public.application (name, required_min_version) values ('other-tool', 7);
insert into public.application_release (application_id, version, download_url, release_notes, signature)
select id, v.version, v.url, v.notes, v.signature
from public.application
join (values ('vedurix-uploader', 41, 'installers/2025/setup-41.exe', null, null),
             ('vedurix-uploader', 42, 'installers/2025/setup-42.exe', 'Faster uploads.', 'c2lnbmF0dXJl'),
             ('other-tool', 99, 'other/setup-99.exe', null, null))
    as v (app, version, url, notes, signature) on v.app = application.name;
insert into storage.objects (bucket_id, name, owner, owner_id) values
    ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz',
     'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa'),
    ('hpr', 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz',
     'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb', 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb'),
    ('software', 'installers/2025/setup-42.exe', null, null);
insert into public.client_error (application, build, platform, context, occurred_at, fingerprint, message, stack, user_id)
values ('vedurix-uploader', 26101101, 'windows', 'qt', now(), 'std::runtime_error: paint', 'paint', '',
        'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb');
insert into public.client_error (application, build, platform, context, occurred_at, fingerprint, message, stack, user_id, received_at)
values ('vedurix-uploader', 26101101, 'windows', 'qt', now() - interval '2 hours', 'std::runtime_error: paint', 'paint', '',
        'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', now() - interval '2 hours');
-- The maker's own size limit for "hpr", and a content type added by hand.
update storage.buckets set file_size_limit = 2147483648, allowed_mime_types = '{text/plain}' where id = 'hpr';
update storage.buckets set public = true where id = 'hpr';
